/*
 * Wires process-wide singletons to lists on the bed: console lines, toasts, loader changes and
 * analytics events. It then rebuilds the app state around a TestHttpServer whose "/config" names
 * the server itself. The constructor installs the captures, and the destructor removes the console
 * sink. reset() starts the server once, clears its replies and requests, and points settings,
 * secrets, tokens, StoreVM and ApiService at fresh instances. It then waits out loader activity
 * left over from earlier tests before clearing the captured lists. primeBaseAddress() and
 * signedIn() build on that state.
 */
#include "support/ApiTestBed.h"

#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/LoaderVM.h"
#include "state/StoreVM.h"
#include "state/Toast.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

ApiTestBed::ApiTestBed()
{
    // The sink captures this, so the destructor must remove it before the bed goes away.
    ConsoleLog::setSink([this](const QString& line) { lines << line; });
    // Using server as the context ties each connection to the bed's lifetime: it ends when the
    // member is destroyed.
    QObject::connect(&Toast::shared(), &Toast::message, &server, [this](const QString& text) { toasts << text; });
    QObject::connect(&LoaderVM::shared(), &LoaderVM::showChanged, &server,
                     [this] { loader << LoaderVM::shared().show(); });
    QObject::connect(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged, &server,
                     [this](const QString& name, const QVariant& parameters) { recordEvent(name, parameters.toMap()); });
}

ApiTestBed::~ApiTestBed()
{
    ConsoleLog::setSink({});
}

// For a name "open" with parameters {b: 2, a: 1}, the event becomes "open a=1 b=2": the pairs are
// sorted as text.
void ApiTestBed::recordEvent(const QString& name, const QVariantMap& parameters)
{
    QStringList text;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        text << it.key() + '=' + it.value().toString();
    text.sort();
    events << (QStringList{name} + text).join(' ');
}

// Each name is the text before the first space of its recorded event.
QStringList ApiTestBed::eventNames() const
{
    QStringList names;
    for (const QString& e : events)
        names << e.section(' ', 0, 0);
    return names;
}

QByteArray ApiTestBed::configDocument(const QString& base)
{
    // Produces {"serverAddress":"<base>"} with no whitespace.
    return QJsonDocument(QJsonObject{{QStringLiteral("serverAddress"), base}}).toJson(QJsonDocument::Compact);
}

void ApiTestBed::serveConfig()
{
    server.setReply("GET", "/config", {200, configDocument(server.url())});
}

bool ApiTestBed::reset()
{
    // Port 0 means the server is not listening yet, so it starts only on the first reset; failing
    // to listen ends reset with false.
    if (!server.port() && !server.listen())
        return false;
    server.clearReplies();
    server.clearRequests();
    // Any request without a canned reply gets a 404.
    server.setFallbackReply({404, {}, {}, 0, false});
    serveConfig();
    const QString settings = m_dir.filePath(QStringLiteral("defaults.json"));
    // Removing the file makes each test start with empty defaults.
    QFile::remove(settings);
    UserDefaults::standard().setFilePath(settings);
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    AccessTokenStore::resetForTests();
    StoreVM::resetSharedForTests();
    ApiService::resetSharedForTests({server.url(QStringLiteral("/config"))});
    // The loader is shared by the whole process: let what an earlier test started (a hide
    // 0.4 s after the request, a logout's show and hide) play out, and hide what nobody will.
    if (!loader.isEmpty() || LoaderVM::shared().show()) {
        if (LoaderVM::shared().show())
            LoaderVM::shared().setLoading(false);
        // Done once the loader list has not grown over a 500 ms window and the loader is hidden;
        // the wait gives up after 10 s.
        QTest::qWaitFor([this] {
            const qsizetype before = loader.size();
            QTest::qWait(500);
            return loader.size() == before && !LoaderVM::shared().show();
        }, 10000);
    }
    lines.clear();
    toasts.clear();
    loader.clear();
    events.clear();
    return true;
}

bool ApiTestBed::primeBaseAddress()
{
    // Shared, so that a callback firing after the 10 s wait gave up still writes to a live flag.
    auto done = std::make_shared<bool>(false);
    ApiService::shared().request<RawBody>(QStringLiteral("/prime"), QStringLiteral("GET"), std::nullopt, std::nullopt,
                                          false, [done](int, RawBody) { *done = true; }, [done](int) { *done = true; });
    const bool finished = QTest::qWaitFor([done] { return *done; }, 10000);
    server.clearRequests();
    lines.clear();
    // True only if the request finished and discovery left an API address set.
    return finished && ApiService::shared().apiUrl().has_value();
}

bool ApiTestBed::printed(const QString& text) const
{
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void ApiTestBed::signedIn(const QString& token)
{
    AccessTokenStore::write(token);
    // The token is stored before the state object is rebuilt, so the new StoreVM restores it.
    StoreVM::resetSharedForTests();
}

bool ApiTestBed::loaderShownThenHidden() const
{
    // A show was recorded, the last recorded change is a hide, and the loader is hidden now.
    return loader.contains(true) && loader.last() == false && !LoaderVM::shared().show();
}
