/*
 * Drives the e-mail sign-in sheet through two requests. sendEmail checks the address and asks
 * ApiService for a code; on success it stores the verification id and moves the step to enterCode.
 * submitCode confirms the trimmed code against that id, then asks for the sign-in completion and
 * dismisses the sheet. The load flag refuses a second request while one runs, and the callbacks
 * reach the view model only through a QPointer, so they skip it once it is gone.
 */
#include "account/AuthEmailVM.h"

#include "api/ApiService.h"
#include "state/LoaderVM.h"
#include "state/Localization.h"
#include "state/Toast.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace {
constexpr int kDismissDelayMs = 300;
}

AuthEmailVM::AuthEmailVM(QObject* parent)
    : QObject(parent)
{
}

bool AuthEmailVM::isValidEmail(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}")));
    return pattern.match(text).hasMatch();
}

QString AuthEmailVM::filteredEmail(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    // By user-perceived character: a letter with a combining mark is one character, and not
    // an allowed one, so it goes as a whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each step moves to the next grapheme boundary, and a grapheme is kept only when it is one
    // UTF-16 unit and allowed. For example, "e" plus a combining accent spans 2 units and is
    // dropped whole, as is an emoji written as a surrogate pair.
    while (graphemes.toNextBoundary() >= 0) {
        const qsizetype end = graphemes.position();
        if (end - start == 1 && allowedCharacters.contains(text.at(start)))
            kept.append(text.at(start));
        start = end;
    }
    return kept;
}

void AuthEmailVM::setEmail(const QString& email)
{
    m_email = email;
    Q_EMIT emailChanged();
    filterEmail(m_email);
}

void AuthEmailVM::filterEmail(const QString& text)
{
    const QString kept = filteredEmail(text);
    // Returning when nothing was dropped keeps setEmail from emitting emailChanged twice for the
    // same text.
    if (kept == text)
        return;
    m_email = kept;
    Q_EMIT emailChanged();
}

void AuthEmailVM::setCode(const QString& code)
{
    m_code = code;
    Q_EMIT codeChanged();
}

void AuthEmailVM::setLoad(bool load)
{
    if (m_load == load)
        return;
    m_load = load;
    Q_EMIT loadChanged();
}

void AuthEmailVM::sendEmail()
{
    if (!isValidEmail(m_email)) {
        Toast::shared().show(localized(QStringLiteral("emailValidation")));
        return;
    }
    if (m_load)
        return;
    setLoad(true);
    QPointer<AuthEmailVM> self(this);
    ApiService::shared().startEmailConfirmation(
        m_email,
        [self](const QString& verificationId) {
            // Queued through LoaderVM so that the state changes run on that object's thread, not
            // the callback's thread.
            QMetaObject::invokeMethod(&LoaderVM::shared(), [self, verificationId] {
                if (!self)
                    return;
                self->m_verificationId = verificationId;
                self->setLoad(false);
                self->m_step = StepAuth::enterCode;
                Q_EMIT self->stepChanged();
            }, Qt::QueuedConnection);
        },
        [self](int) {
            QMetaObject::invokeMethod(&LoaderVM::shared(), [self] {
                if (self)
                    self->setLoad(false);
            }, Qt::QueuedConnection);
        });
}

void AuthEmailVM::submitCode()
{
    // A code copied from the mail often brings the blanks around it along.
    const QString code = m_code.trimmed();
    if (code.isEmpty() || m_load)
        return;
    setLoad(true);
    LoaderVM::shared().setLoading(true);
    QPointer<AuthEmailVM> self(this);
    // Copied now, so both follow-up requests use the id this code is confirmed against, even if
    // m_verificationId changes meanwhile.
    const QString verificationId = m_verificationId;
    const auto failed = [self](int) {
        if (self)
            self->setLoad(false);
    };
    ApiService::shared().submitEmailConfirmation(
        verificationId, code,
        [self, verificationId, failed](int, const EmailVerificationDTO&) {
            // Whatever the confirmation's status: the sign-in's answer decides.
            ApiService::shared().authEmailCompletion(
                verificationId,
                [self] {
                    QTimer::singleShot(kDismissDelayMs, &LoaderVM::shared(), [self] {
                        if (!self)
                            return;
                        self->setLoad(false);
                        Q_EMIT self->dismissRequested();
                    });
                },
                failed);
        },
        [failed](int status) {
            QMetaObject::invokeMethod(&LoaderVM::shared(), [failed, status] {
                // The global loader set in submitCode is cleared here, then load is cleared, so
                // the code step can be submitted again.
                LoaderVM::shared().setLoading(false);
                failed(status);
            }, Qt::QueuedConnection);
        });
}
