#include "account/GoogleAuthService.h"

#include "api/ApiService.h"
#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/QmlShared.h"
#include "state/AnalyticsVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "state/Tools.h"

#include <QClipboard>
#include <QGuiApplication>

GoogleAuthService& GoogleAuthService::shared()
{
    static GoogleAuthService* service = new GoogleAuthService;
    return *service;
}

GoogleAuthService* GoogleAuthService::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

GoogleAuthService::GoogleAuthService()
{
    // Only the sign-in under way reports this, so the address is always the current one's.
    // The profile says what went wrong beside the address, under the button (a toast would
    // cover the address there).
    connect(&GoogleSignIn::shared(), &GoogleSignIn::browserStarted, this, [this](const QUrl& address) {
        setSignInAddress(address.toString(QUrl::FullyEncoded));
    });
    connect(&GoogleSignIn::shared(), &GoogleSignIn::browserNotOpened, this, [this](const QUrl& address) {
        setSignInAddress(address.toString(QUrl::FullyEncoded));
        setManualAddress(m_signInAddress);
    });
}

void GoogleAuthService::signIn()
{
    AnalyticsVM::shared().logRegistrationStart();
    const quint64 attempt = ++m_attempt;
    setManualAddress(QString());
    setSignInAddress(QString());
    // A sign-in by another way (the e-mail or QR code) while this one waits for the browser
    // ends it: its late answer would put the Google account over the one just signed in, and
    // its loopback port would stay open for nothing. Its own sign-in comes after it ended.
    QObject::disconnect(m_otherSignIn);
    m_otherSignIn = connect(&StoreVM::shared(), &StoreVM::accessTokenChanged, this, [] {
        if (StoreVM::shared().isSignedIn())
            GoogleSignIn::shared().cancel();
    });
    GoogleSignIn& google = GoogleSignIn::shared();
    google.setConfiguration(GoogleSignInConfiguration{Config::instance().googleClientId});
    google.signIn([this, attempt](const std::optional<GoogleSignInResult>& result, const std::optional<GoogleSignInError>& error) {
        if (attempt == m_attempt) {
            setManualAddress(QString());
            setSignInAddress(QString());
            QObject::disconnect(m_otherSignIn);
        }
        didSignIn(result, error);
    });
}

void GoogleAuthService::setManualAddress(const QString& address)
{
    if (m_manualAddress == address)
        return;
    m_manualAddress = address;
    emit manualAddressChanged();
}

void GoogleAuthService::setSignInAddress(const QString& address)
{
    if (m_signInAddress == address)
        return;
    m_signInAddress = address;
    emit signInAddressChanged();
}

void GoogleAuthService::offerAddressByHand()
{
    setManualAddress(m_signInAddress);
    copyManualAddress();
}

void GoogleAuthService::copyManualAddress()
{
    if (m_manualAddress.isEmpty())
        return;
    // A clipboard exists only in a GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(m_manualAddress);
    Toast::shared().show(localized(QStringLiteral("google.signin.addressCopied")));
}

void GoogleAuthService::didSignIn(const std::optional<GoogleSignInResult>& result, const std::optional<GoogleSignInError>& error)
{
    if (error) {
        ConsoleLog::print(error->description);
        return;
    }
    if (!result)
        return;
    const auto& userId = result->user.userID;
    if (!userId)
        return;
    const auto& profile = result->user.profile;
    if (!profile)
        return;
    const QString email = profile->email.value_or(QString());
    ApiService::shared().authGoogle(*userId, email, Tools::deviceId());
}
