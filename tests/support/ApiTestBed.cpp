#include "support/ApiTestBed.h"

#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

ApiTestBed::ApiTestBed()
{
    ConsoleLog::setSink([this](const QString& line) { lines << line; });
}

ApiTestBed::~ApiTestBed()
{
    ConsoleLog::setSink({});
}

QByteArray ApiTestBed::configDocument(const QString& base)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("serverAddress"), base}}).toJson(QJsonDocument::Compact);
}

void ApiTestBed::serveConfig()
{
    server.setReply("GET", "/config", {200, configDocument(server.url())});
}

bool ApiTestBed::reset()
{
    if (!server.port() && !server.listen())
        return false;
    server.clearReplies();
    server.clearRequests();
    server.setFallbackReply({404, {}, {}, 0, false});
    serveConfig();
    const QString settings = m_dir.filePath(QStringLiteral("defaults.json"));
    QFile::remove(settings);
    UserDefaults::standard().setFilePath(settings);
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    AccessTokenStore::resetForTests();
    StoreVM::resetSharedForTests();
    ApiService::resetSharedForTests({server.url(QStringLiteral("/config"))});
    lines.clear();
    return true;
}

bool ApiTestBed::primeBaseAddress()
{
    auto done = std::make_shared<bool>(false);
    ApiService::shared().request<RawBody>(QStringLiteral("/prime"), QStringLiteral("GET"), std::nullopt, std::nullopt,
                                          false, [done](int, RawBody) { *done = true; }, [done](int) { *done = true; });
    const bool finished = QTest::qWaitFor([done] { return *done; }, 10000);
    server.clearRequests();
    lines.clear();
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
    StoreVM::resetSharedForTests();
}
