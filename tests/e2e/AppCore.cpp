/*
 * Runs the app's own start-up inside a test process. The constructor points user defaults, VPN
 * preferences and the secret store at m_dir and memory, and captures console lines. launch resets
 * the shared singletons, builds a QML engine and an AppDelegate, and runs its launch handler; quit
 * tears both down. signInByEmail drives ApiService through the e-mail confirmation steps and waits
 * for each callback.
 */
#include "AppCore.h"

#include "api/AccountReload.h"
#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "platform/netext/VpnPreferences.h"
#include "platform/secrets/SecretStore.h"
#include "shell/AppDelegate.h"
#include "shell/StatusItem.h"
#include "state/AccessTokenStore.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "vpn/VpnService.h"

#include <QQmlEngine>
#include <QTest>

AppCore::AppCore()
{
    UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
    VpnPreferences::setDirectory(m_dir.filePath(QStringLiteral("vpn")));
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    AccessTokenStore::resetForTests();
    ConsoleLog::setSink([this](const QString& line) { lines << line; });
    Localization::install();
}

AppCore::~AppCore()
{
    quit();
    ConsoleLog::setSink({});
}

// quit runs first so the previous delegate and engine are gone before the shared state they used
// is reset.
void AppCore::launch(const QStringList& mirrors, const QString& chatUrl)
{
    quit();
    StoreVM::resetSharedForTests();
    ApiService::resetSharedForTests(mirrors);
    // The delegate starts it again, following the new state.
    AccountReload::resetSharedForTests();
    // Made again when the home screen (or a test) first asks for it.
    VpnService::resetSharedForTests();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_delegate = std::make_unique<AppDelegate>(StatusItem::createSystemTray(), m_engine.get(), QUrl(chatUrl));
    m_delegate->applicationDidFinishLaunching();
}

void AppCore::quit()
{
    // The delegate goes before the engine it was handed.
    m_delegate.reset();
    m_engine.reset();
    // Work that the delegate queued for itself goes with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each of the three steps waits up to timeoutMs. The result is false on any timeout or on a state
// other than CONFIRMED, and true only once completion fires and StoreVM reports signed in.
bool AppCore::signInByEmail(const QString& email, const QString& code, int timeoutMs)
{
    ApiService& api = ApiService::shared();
    QString verificationId;
    api.startEmailConfirmation(email, [&](const QString& id) { verificationId = id; }, {});
    if (!QTest::qWaitFor([&] { return !verificationId.isEmpty(); }, timeoutMs))
        return false;
    std::optional<QString> state;
    api.submitEmailConfirmation(verificationId, code, [&](int, const EmailVerificationDTO& v) { state = v.state.value_or(QString()); },
                                ApiService::hideLoaderOnMain);
    if (!QTest::qWaitFor([&] { return state.has_value(); }, timeoutMs) || *state != QLatin1String("CONFIRMED"))
        return false;
    bool completed = false;
    api.authEmailCompletion(verificationId, [&] { completed = true; });
    return QTest::qWaitFor([&] { return completed && StoreVM::shared().isSignedIn(); }, timeoutMs);
}
