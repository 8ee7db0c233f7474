// The stand-in's REST side, run in-process on 127.0.0.1: the configuration document, the
// bearer-token check, the data read back through the app's own record decoders, the sign-in
// roads, the account actions and the fail rules.
#include "DevLog.h"
#include "DevService.h"
#include "DevServiceTestKit.h"

#include "state/AccountRecords.h"
#include "state/JsonDecoding.h"
#include "state/ServerRecords.h"
#include "state/ServiceRecords.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <memory>

using namespace DevServiceTestKit;

// Qt Test calls init before and cleanup after every test function and every data row, so each case
// starts with a newly started service, a new network manager and an empty capture of log lines.
class tst_DevServiceRest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void servesTheConfigurationDocument_data();
    void servesTheConfigurationDocument();
    void userPathsNeedItsToken_data();
    void userPathsNeedItsToken();
    void startUpDataDecodesAsTheAppReadsIt();
    void signedInDataDecodesAsTheAppReadsIt();
    void requiredUpdateFollowsTheConsole_data();
    void requiredUpdateFollowsTheConsole();
    void emailCodeRoad();
    void wrongCodesSpendTheConfirmation();
    void signInBodiesAreChecked_data();
    void signInBodiesAreChecked();
    void serverForConnect_data();
    void serverForConnect();
    void usageReport_data();
    void usageReport();
    void openVpnProfile();
    void deletingTheAccountRevokesItsTokens();
    void unlinkingDevicesKeepsOnlyThisOne();
    void failRules_data();
    void failRules();
    void secretsStayOffTheConsole();

private:
    // The post helper compact-serialises the body and takes a method, so it can also send DELETE,
    // PATCH or GET. The GET rows in userPathsNeedItsToken go through post, so they carry a "{}"
    // body.
    HttpAnswer get(const QString& path, const QString& token = {});
    HttpAnswer post(const QString& path, const QJsonObject& body, const QString& token = {}, const QString& method = QStringLiteral("POST"));
    // The base URL has no trailing slash, so every path given here must begin with "/".
    QString url(const QString& path) const { return m_service->baseUrl() + path; }

    // This test owns the service, and the service listens on a loopback port until it is reset in
    // cleanup.
    std::unique_ptr<DevService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // Every line that DevLog prints while the sink from init is installed, including lines printed
    // during start-up, so tests can search the console output.
    QStringList m_lines;
};

// The sink goes in before the service is built, so lines printed while the service starts are
// captured too.
void tst_DevServiceRest::init()
{
    m_lines.clear();
    DevLog::setSink([this](const QString& line) { m_lines << line; });
    DevOptions options;
    options.assistantReplyAfter = 0;
    m_service = std::make_unique<DevService>(options);
    QString error;
    // If start fails, init stops here and the test function does not run, so m_network is only
    // made for a running service.
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_network = std::make_unique<QNetworkAccessManager>();
}

// The network manager goes first and the service second. The sink is cleared last because it
// captures this, and lines printed while the service shuts down still land in m_lines.
void tst_DevServiceRest::cleanup()
{
    m_network.reset();
    m_service.reset();
    DevLog::setSink({});
}

HttpAnswer tst_DevServiceRest::get(const QString& path, const QString& token)
{
    // GET sends no body; the token is added by the kit's call only when it is non-empty.
    return call(*m_network, QStringLiteral("GET"), QUrl(url(path)), {}, token);
}

HttpAnswer tst_DevServiceRest::post(const QString& path, const QJsonObject& body, const QString& token, const QString& method)
{
    return call(*m_network, method, QUrl(url(path)), QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

// Each row is a different address from which the same document must be served.
void tst_DevServiceRest::servesTheConfigurationDocument_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("/config") << "/config";
    QTest::newRow("first mirror name") << "/config/1";
    QTest::newRow("third mirror name") << "/config/3";
}

// Whichever path is asked for, serverAddress must equal the base URL, and the service must report
// exactly three mirror URLs.
void tst_DevServiceRest::servesTheConfigurationDocument()
{
    QFETCH(QString, path);
    const HttpAnswer answer = get(path);
    QCOMPARE(answer.status, 200);
    // The base address without a trailing "/": request paths are appended as they stand.
    QCOMPARE(answer.json().toObject().value(QStringLiteral("serverAddress")).toString(), m_service->baseUrl());
    QVERIFY(m_service->baseUrl().startsWith(QLatin1String("http://127.0.0.1:")));
    QCOMPARE(m_service->mirrorUrls().size(), 3);
}

// Each row holds a method, a path and a body that the service accepts once a valid bearer token is
// sent.
void tst_DevServiceRest::userPathsNeedItsToken_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");

    QTest::newRow("init-application") << "POST" << "/api/v1/system/init-application" << QJsonObject{{"locale", "EN"}};
    QTest::newRow("info-screen") << "GET" << "/api/v1/info-screen/" << QJsonObject{};
    QTest::newRow("user/me") << "GET" << "/api/v1/user/me" << QJsonObject{};
    QTest::newRow("companies") << "GET" << "/api/v1/user/companies" << QJsonObject{};
    QTest::newRow("delete account") << "DELETE" << "/api/v1/user/" << QJsonObject{};
    QTest::newRow("clean-devices") << "POST" << "/api/v1/user/clean-devices" << QJsonObject{{"nowDeviceId", "d"}};
    QTest::newRow("usage report") << "PATCH" << "/api/v1/user/fetch-data"
                                  << QJsonObject{{"deviceId", "d"}, {"serverId", "s"}, {"downloaded", 1}, {"uploaded", 1}};
    QTest::newRow("chat history") << "GET" << "/api/v1/assistant/?page=0&pageSize=1000" << QJsonObject{};
    QTest::newRow("chat send") << "POST" << "/api/v1/assistant/send-message" << QJsonObject{{"message", "hi"}};
    QTest::newRow("OpenVPN profile") << "GET" << "/openvpn-profile/de-fra-01.ovpn" << QJsonObject{};
}

// The path is first sent with no token and then with a token the service never issued; both must
// get 401 with a JSON object body. A freshly issued token must then get 200.
void tst_DevServiceRest::userPathsNeedItsToken()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);

    for (const QString& token : {QString(), QStringLiteral("not-a-token-it-issued")}) {
        const HttpAnswer refused = post(path, body, token, method);
        QCOMPARE(refused.status, 401);
        QVERIFY(refused.json().isObject());
    }
    const QString token = signIn(*m_network, m_service->baseUrl());
    QVERIFY(!token.isEmpty());
    QCOMPARE(post(path, body, token, method).status, 200);
}

void tst_DevServiceRest::startUpDataDecodesAsTheAppReadsIt()
{
    // This start-up read is sent without a token; decode yields a value that tests false when the
    // body does not fit the record.
    QVERIFY(Json::decode<SystemDataDTO>(get(QStringLiteral("/api/v1/system/")).body));

    // The free and paid group lists are read together. A set of ping addresses that is as large as
    // the group count proves that no two groups share one; for example, 40 groups with one
    // repeated address give a set of 39.
    QSet<QString> pingAddresses;
    int groups = 0;
    for (const QString& path : {QStringLiteral("/api/v2/server/"), QStringLiteral("/api/v2/server/free")}) {
        const HttpAnswer answer = get(path);
        QCOMPARE(answer.status, 200);
        const auto decoded = Json::decode<QList<GroupServerPtr>>(answer.body);
        QVERIFY2(decoded, qPrintable(path));
        QVERIFY(!decoded->isEmpty());
        for (const GroupServerPtr& group : *decoded) {
            QVERIFY(group->country && group->countryCode && group->connectedClientsNow);
            // Latency probes ping these: each a distinct loopback address.
            QVERIFY2(QHostAddress(group->pingAddressText()).isLoopback(), qPrintable(group->pingAddressText()));
            pingAddresses.insert(group->pingAddressText());
            ++groups;
        }
    }
    QCOMPARE(pingAddresses.size(), groups);
    // The total across both lists must stay between 35 and 45 groups.
    QVERIFY(groups >= 35 && groups <= 45);

    // The v1 list must hold 100 servers, and each raw object is checked for its key count before
    // decoding, because the decoder would pass over extra or missing keys.
    const HttpAnswer servers = get(QStringLiteral("/api/v1/server/"));
    const auto decoded = Json::decode<QList<ServerPtr>>(servers.body);
    QVERIFY(decoded);
    QCOMPARE(decoded->size(), 100);
    QSet<QString> ids;
    for (const QJsonValue& raw : servers.json().toArray())
        QCOMPARE(raw.toObject().size(), 26); // every field of the server record
    for (const ServerPtr& server : *decoded) {
        QVERIFY(QHostAddress(server->addressText()).isLoopback());
        QVERIFY(server->stillPassv6PublicKey && server->stillPassv6Port && server->openVpnProfile);
        // A missing id counts as an empty string, so a set of 100 means the ids are distinct with
        // at most one absent.
        ids.insert(server->id.value_or(QString()));
    }
    QCOMPARE(ids.size(), 100);
}

// Checks each reply the app reads once signed in, using the account that signIn creates.
void tst_DevServiceRest::signedInDataDecodesAsTheAppReadsIt()
{
    const QString token = signIn(*m_network, m_service->baseUrl());
    const auto user = Json::decode<UserDTO>(get(QStringLiteral("/api/v1/user/me"), token).body);
    QVERIFY(user && user->id && user->email);
    QCOMPARE(*user->email, QStringLiteral("tester@mail.example"));
    QVERIFY(Json::decode<QList<CompaniesDTO>>(get(QStringLiteral("/api/v1/user/companies"), token).body));
    QVERIFY(Json::decode<QList<InfoScreenDTO>>(get(QStringLiteral("/api/v1/info-screen/"), token).body));
    QVERIFY(Json::decode<Empty>(post(QStringLiteral("/api/v1/system/init-application"), {{"locale", "EN"}}, token).body));

    // A page size of 1000 fetches the whole history; the checks below need at least two messages.
    const auto page = Json::decode<AssistantPage>(get(QStringLiteral("/api/v1/assistant/?page=0&pageSize=1000"), token).body);
    QVERIFY(page && page->data && page->data->size() >= 2);
    // Newest first: the app reverses the page into reading order.
    for (qsizetype i = 1; i < page->data->size(); ++i)
        QVERIFY(*page->data->at(i - 1).createdAt >= *page->data->at(i).createdAt);
    // totalElements equal to the page length confirms that the full history fit in the first page.
    QCOMPARE(*page->totalElements, qint64(page->data->size()));

    // Pages count from zero, so page 1 of size 2 holds the third and fourth messages of the full
    // list. Its first id must therefore equal index 2 of the big page, which requires at least
    // four messages.
    const auto small = Json::decode<AssistantPage>(get(QStringLiteral("/api/v1/assistant/?page=1&pageSize=2"), token).body);
    QVERIFY(small && small->data);
    QCOMPARE(small->data->size(), 2);
    QCOMPARE(*small->data->at(0).id, *page->data->at(2).id);
    // A page size of zero is refused with 400.
    QCOMPARE(get(QStringLiteral("/api/v1/assistant/?page=0&pageSize=0"), token).status, 400);
}

// Each row gives a console command, the version the client reports, and the expected status: 200
// carries an update notice and 204 means none is needed.
void tst_DevServiceRest::requiredUpdateFollowsTheConsole_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("clientVersion");
    QTest::addColumn<int>("status");

    QTest::newRow("nothing required") << "require-update off" << "1.0.0" << 204;
    QTest::newRow("older client") << "require-update 2.0.0" << "1.0.0" << 200;
    QTest::newRow("client without a version") << "require-update 2.0.0" << "" << 200;
    QTest::newRow("client at that version") << "require-update 2.0.0" << "2.0.0" << 204;
    QTest::newRow("not a version: unchanged") << "require-update banana" << "1.0.0" << 204;
}

// Each row starts on a new service, so the "banana" row expects 204 only because an unparsable
// version leaves the default of no required update in place.
void tst_DevServiceRest::requiredUpdateFollowsTheConsole()
{
    QFETCH(QString, command);
    QFETCH(QString, clientVersion);
    QFETCH(int, status);

    m_service->runCommand(command);
    // The version is appended as it stands; the empty row sends "?version=" with nothing after it.
    const HttpAnswer answer = get(QStringLiteral("/api/v1/required-update/?version=") + clientVersion);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        const auto notice = Json::decode<std::shared_ptr<AppUpdateDTO>>(answer.body);
        QVERIFY(notice && (*notice)->offers && !(*notice)->offers->isEmpty());
        QCOMPARE((*notice)->version.value_or(QString()), QStringLiteral("2.0.0"));
    }
}

// Walks the e-mail sign-in in order: a malformed address is refused, a verification is started,
// and the code is read from the console. Signing in before confirming fails, and a wrong code is
// refused. The right code confirms, sign-in then succeeds, and reusing the confirmation fails.
void tst_DevServiceRest::emailCodeRoad()
{
    QCOMPARE(post(QStringLiteral("/api/v1/auth/email-confirmation/start"), {{"email", "not-an-address"}}).status, 400);

    const HttpAnswer started = post(QStringLiteral("/api/v1/auth/email-confirmation/start"), {{"email", "road@mail.example"}});
    QCOMPARE(started.status, 200);
    const auto verification = Json::decode<EmailVerificationDTO>(started.body);
    QVERIFY(verification && verification->id);
    const QString id = *verification->id;
    QCOMPARE(verification->state.value_or(QString()), QStringLiteral("PENDING"));

    // The one-time code is printed on the console.
    QString code;
    // Matches six digits after this address; the loop keeps the last match in the captured lines.
    const QRegularExpression printed(QStringLiteral("code for road@mail.example: (\\d{6})"));
    for (const QString& line : std::as_const(m_lines)) {
        const auto match = printed.match(line);
        if (match.hasMatch())
            code = match.captured(1);
    }
    QVERIFY(!code.isEmpty());

    const QJsonObject signInBody{{"deviceId", "test-device-1"}, {"verificationId", id}};
    QCOMPARE(post(QStringLiteral("/api/v1/auth/email"), signInBody).status, 400); // not confirmed yet

    // Picks a code that is certain to differ from the printed one: if the printed code is 000000,
    // the wrong code becomes 111111.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    const HttpAnswer refused = post(QStringLiteral("/api/v1/auth/email-confirmation/submit"), {{"code", wrong}, {"verificationId", id}});
    QCOMPARE(refused.status, 400);
    // A single wrong code leaves the verification PENDING, so the right code can still be
    // submitted afterwards.
    QCOMPARE(refused.json().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("PENDING"));

    const HttpAnswer confirmed = post(QStringLiteral("/api/v1/auth/email-confirmation/submit"), {{"code", code}, {"verificationId", id}});
    QCOMPARE(confirmed.status, 200);
    QCOMPARE(confirmed.json().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("CONFIRMED"));

    const HttpAnswer signedIn = post(QStringLiteral("/api/v1/auth/email"), signInBody);
    QCOMPARE(signedIn.status, 200);
    const auto tokens = Json::decode<SigninDTO>(signedIn.body);
    QVERIFY(tokens && tokens->token && tokens->refreshToken);

    const auto user = Json::decode<UserDTO>(get(QStringLiteral("/api/v1/user/me"), *tokens->token).body);
    QVERIFY(user);
    QCOMPARE(user->email.value_or(QString()), QStringLiteral("road@mail.example"));
    // The confirmation is used up by the sign-in.
    QCOMPARE(post(QStringLiteral("/api/v1/auth/email"), signInBody).status, 400);
}

// Starts a verification directly on DevAccounts with a known code, so no console line is needed.
void tst_DevServiceRest::wrongCodesSpendTheConfirmation()
{
    DevAccounts& accounts = m_service->accounts();
    const DevAccounts::Verification v = accounts.startVerification(QStringLiteral("a@mail.example"), QStringLiteral("123456"));
    // Every wrong code but the last reports PENDING, and the kMaxWrongCodes-th reports EXPIRED.
    // With a limit of 3, submissions 1 and 2 would report PENDING and submission 3 would report
    // EXPIRED.
    for (int i = 0; i < DevAccounts::kMaxWrongCodes; ++i)
        QCOMPARE(accounts.submitCode(v.id, QStringLiteral("654321"))->state, i + 1 < DevAccounts::kMaxWrongCodes ? QStringLiteral("PENDING") : QStringLiteral("EXPIRED"));
    // Once expired, even the correct code gets 400 with state EXPIRED, while an unknown
    // verification id gets 404.
    const HttpAnswer late = post(QStringLiteral("/api/v1/auth/email-confirmation/submit"), {{"code", "123456"}, {"verificationId", v.id}});
    QCOMPARE(late.status, 400);
    QCOMPARE(late.json().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("EXPIRED"));
    QCOMPARE(post(QStringLiteral("/api/v1/auth/email-confirmation/submit"), {{"code", "1"}, {"verificationId", "unknown"}}).status, 404);
}

// Raw bodies let rows send wrong JSON types, non-JSON text and a top-level array. An Apple sign-in
// may hide its e-mail as "" but must carry authorizationCode, and a QR start may leave deviceName
// empty but must carry deviceId.
void tst_DevServiceRest::signInBodiesAreChecked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("google") << "/api/v1/auth/google" << QByteArray(R"({"credentials":"g1","email":"a@mail.example","deviceId":"d"})") << 200;
    QTest::newRow("google without e-mail") << "/api/v1/auth/google" << QByteArray(R"({"credentials":"g1","deviceId":"d"})") << 400;
    QTest::newRow("google with a number") << "/api/v1/auth/google" << QByteArray(R"({"credentials":1,"email":"a@mail.example","deviceId":"d"})") << 400;
    QTest::newRow("apple, e-mail hidden") << "/api/v1/auth/apple" << QByteArray(R"({"credentials":"a1","deviceId":"d","email":"","authorizationCode":"c"})") << 200;
    QTest::newRow("apple without code") << "/api/v1/auth/apple" << QByteArray(R"({"credentials":"a1","deviceId":"d","email":""})") << 400;
    QTest::newRow("QR start") << "/api/v1/auth/qr/start" << QByteArray(R"({"deviceId":"d","deviceName":"","platform":"LINUX"})") << 200;
    QTest::newRow("QR start without device") << "/api/v1/auth/qr/start" << QByteArray(R"({"deviceName":"x","platform":"LINUX"})") << 400;
    QTest::newRow("not JSON") << "/api/v1/auth/google" << QByteArray("credentials=g1") << 400;
    QTest::newRow("JSON array") << "/api/v1/auth/email-confirmation/start" << QByteArray("[]") << 400;
}

void tst_DevServiceRest::signInBodiesAreChecked()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // The body is sent without a token. Whether it is accepted or refused, the reply must be a
    // JSON object.
    const HttpAnswer answer = call(*m_network, QStringLiteral("POST"), QUrl(url(path)), body);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.json().isObject());
}

// The free parameter must be the literal true or false: leaving it out or sending "1" gives 400. A
// free country asked for as paid, and an unknown country, both give 404.
void tst_DevServiceRest::serverForConnect_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("country");

    QTest::newRow("free country") << "country=Georgia&free=true" << 200 << "Georgia";
    QTest::newRow("paid country") << "country=Germany&free=false" << 200 << "Germany";
    QTest::newRow("blank in the name") << "country=United%20Kingdom&free=false" << 200 << "United Kingdom";
    QTest::newRow("one of its servers is disabled") << "country=Japan&free=false" << 200 << "Japan";
    QTest::newRow("free country asked as paid") << "country=Georgia&free=false" << 404 << "";
    QTest::newRow("unknown country") << "country=Atlantis&free=false" << 404 << "";
    QTest::newRow("free missing") << "country=Germany" << 400 << "";
    QTest::newRow("free not a boolean") << "country=Germany&free=1" << 400 << "";
}

// The %20 in the query must be decoded, so the returned country reads "United Kingdom".
void tst_DevServiceRest::serverForConnect()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, country);

    const HttpAnswer answer = get(QStringLiteral("/api/v2/server/server-for-connect?") + query);
    QCOMPARE(answer.status, status);
    if (status != 200)
        return;
    const auto server = Json::decode<ServerPtr>(answer.body);
    QVERIFY(server);
    QCOMPARE((*server)->countryText(), country);
    // Requiring enabled to be exactly true shows that, for Japan, the disabled server is never the
    // one handed out.
    QCOMPARE((*server)->enabled, std::optional<bool>(true));
}

// Both counts must be non-negative JSON integers; 9223372036854775807, the largest 64-bit signed
// value, is still accepted. Text, a fraction, a negative number or a missing count gives 400,
// while serverId may be left out.
void tst_DevServiceRest::usageReport_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("counts") << QByteArray(R"({"deviceId":"d","serverId":"s1","downloaded":1048576,"uploaded":2048})") << 200;
    QTest::newRow("largest signed count") << QByteArray(R"({"deviceId":"d","serverId":"s1","downloaded":9223372036854775807,"uploaded":0})") << 200;
    QTest::newRow("no server id") << QByteArray(R"({"deviceId":"d","downloaded":1,"uploaded":1})") << 200;
    QTest::newRow("count as text") << QByteArray(R"({"deviceId":"d","serverId":"s1","downloaded":"12","uploaded":1})") << 400;
    QTest::newRow("negative count") << QByteArray(R"({"deviceId":"d","serverId":"s1","downloaded":-1,"uploaded":1})") << 400;
    QTest::newRow("fraction") << QByteArray(R"({"deviceId":"d","serverId":"s1","downloaded":1.5,"uploaded":1})") << 400;
    QTest::newRow("count missing") << QByteArray(R"({"deviceId":"d","serverId":"s1","downloaded":1})") << 400;
}

// Each row signs in first, so the journal entry records auth as valid even when the body is
// refused.
void tst_DevServiceRest::usageReport()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const QString token = signIn(*m_network, m_service->baseUrl());
    const HttpAnswer answer = call(*m_network, QStringLiteral("PATCH"), QUrl(url(QStringLiteral("/api/v1/user/fetch-data"))), body, token);
    QCOMPARE(answer.status, status);
    // The app reads the reply as one JSON boolean.
    QCOMPARE(answer.json(), QJsonValue(status == 200));

    // What arrived is in the journal, for tests that look from outside.
    const QJsonObject last = m_service->journal().entries().last().toObject();
    QCOMPARE(last.value(QStringLiteral("path")).toString(), QStringLiteral("/api/v1/user/fetch-data"));
    QCOMPARE(last.value(QStringLiteral("status")).toInt(), status);
    QCOMPARE(last.value(QStringLiteral("auth")).toString(), QStringLiteral("valid"));
    QCOMPARE(last.value(QStringLiteral("body")).toObject().value(QStringLiteral("deviceId")).toString(), QStringLiteral("d"));
    // The same last entry must be served at /devservice/journal, which is read here without a
    // token.
    QCOMPARE(get(QStringLiteral("/devservice/journal")).json().toObject().value(QStringLiteral("entries")).toArray().last(), QJsonValue(last));
}

// The profile file name is taken from the sixth server in the list; the list itself is read
// without a token, but the profile request needs one.
void tst_DevServiceRest::openVpnProfile()
{
    const QString token = signIn(*m_network, m_service->baseUrl());
    const QJsonObject server = get(QStringLiteral("/api/v1/server/")).json().toArray().at(5).toObject();
    const HttpAnswer profile = get(QStringLiteral("/openvpn-profile/") + server.value(QStringLiteral("openVpnProfile")).toString(), token);
    QCOMPARE(profile.status, 200);
    QVERIFY(profile.contentType.startsWith("text/plain"));
    // The profile must name the server's address with port 1194 on a "remote" line, and must carry
    // no private key.
    QVERIFY(profile.body.contains("remote " + server.value(QStringLiteral("address")).toString().toUtf8() + " 1194\n"));
    QVERIFY(!profile.body.contains("PRIVATE KEY"));
    QCOMPARE(get(QStringLiteral("/openvpn-profile/none.ovpn"), token).status, 404);
}

// Deleting the account returns the user record and makes the old token give 401. Signing in again
// then yields an account with a different id.
void tst_DevServiceRest::deletingTheAccountRevokesItsTokens()
{
    const QString token = signIn(*m_network, m_service->baseUrl());
    const QString before = get(QStringLiteral("/api/v1/user/me"), token).json().toObject().value(QStringLiteral("id")).toString();
    const HttpAnswer deleted = call(*m_network, QStringLiteral("DELETE"), QUrl(url(QStringLiteral("/api/v1/user/"))), {}, token);
    QCOMPARE(deleted.status, 200);
    QVERIFY(Json::decode<UserDTO>(deleted.body));
    QCOMPARE(get(QStringLiteral("/api/v1/user/me"), token).status, 401);

    const QString again = signIn(*m_network, m_service->baseUrl());
    const QString after = get(QStringLiteral("/api/v1/user/me"), again).json().toObject().value(QStringLiteral("id")).toString();
    QVERIFY(!after.isEmpty());
    QVERIFY(after != before);
}

// Two sign-ins as device-a and device-b. clean-devices keeps the token of the device named in
// nowDeviceId and revokes the other one, and a numeric nowDeviceId is refused with 400.
void tst_DevServiceRest::unlinkingDevicesKeepsOnlyThisOne()
{
    const QString mine = signIn(*m_network, m_service->baseUrl(), QStringLiteral("device-a"));
    const QString other = signIn(*m_network, m_service->baseUrl(), QStringLiteral("device-b"));
    QCOMPARE(post(QStringLiteral("/api/v1/user/clean-devices"), {{"nowDeviceId", "device-a"}}, mine).status, 200);
    QCOMPARE(get(QStringLiteral("/api/v1/user/me"), mine).status, 200);
    QCOMPARE(get(QStringLiteral("/api/v1/user/me"), other).status, 401);
    QCOMPARE(post(QStringLiteral("/api/v1/user/clean-devices"), {{"nowDeviceId", 5}}, mine).status, 400);
}

// A rule is written as kind, an optional "=argument", then an optional ":path", and the path may
// end in "*". A row with no path, such as "down", affects every path except the unaffected one
// given in that row.
void tst_DevServiceRest::failRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");        // -1: no whole HTTP reply
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("unaffected"); // a path that the rule leaves alone

    QTest::newRow("mirror down") << "down:/config/1" << "/config/1" << -1 << false << "/config/2";
    QTest::newRow("everything down") << "down" << "/api/v1/system/" << -1 << false << "/devservice/journal";
    QTest::newRow("500 on one path") << "500:/api/v1/system/" << "/api/v1/system/" << 500 << true << "/api/v2/server/";
    QTest::newRow("malformed body") << "malformed:/api/v2/server/*" << "/api/v2/server/free" << 200 << false << "/api/v1/server/";
    QTest::newRow("socket dropped mid-reply") << "drop:/api/v1/server/" << "/api/v1/server/" << -1 << false << "/config";
    QTest::newRow("slow reply") << "slow=0.3:/config" << "/config" << 200 << true << "/config/1";
}

void tst_DevServiceRest::failRules()
{
    QFETCH(QString, rule);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, json);
    QFETCH(QString, unaffected);

    // The rule is set through the console command, just as a person at the console would type it.
    m_service->runCommand(QStringLiteral("fail ") + rule);
    const HttpAnswer failed = get(path);
    // A reply cut off after its headers still has a status; what counts is the broken transfer.
    if (status < 0)
        QVERIFY(failed.error != QNetworkReply::NoError);
    else
        QCOMPARE(failed.status, status);
    // The json column says whether the body still parses as an object or an array; the malformed
    // rule keeps status 200 but breaks this.
    QCOMPARE(failed.json().isObject() || failed.json().isArray(), json);
    if (rule.startsWith(QLatin1String("slow")))
        QVERIFY(failed.elapsedMs >= 300);
    QCOMPARE(get(unaffected).status, 200);

    // "fail off" clears the rule, so the same path is served normally again.
    m_service->runCommand(QStringLiteral("fail off"));
    QCOMPARE(get(path).status, 200);
}

// Signs in, makes an authorised request, and posts Apple secrets. The console may show only the
// first six characters of the token followed by "...", never the whole token, and neither Apple
// value may appear in any log line.
void tst_DevServiceRest::secretsStayOffTheConsole()
{
    const QString token = signIn(*m_network, m_service->baseUrl());
    get(QStringLiteral("/api/v1/user/me"), token);
    post(QStringLiteral("/api/v1/auth/apple"),
         {{"credentials", "apple-credential-secret"}, {"deviceId", "d"}, {"authorizationCode", "apple-code-secret"}});
    QVERIFY(token.size() > 20);
    QVERIFY(m_lines.join(QLatin1Char('\n')).contains(token.left(6) + QStringLiteral("...")));
    for (const QString& line : std::as_const(m_lines)) {
        QVERIFY2(!line.contains(token), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("apple-code-secret")) && !line.contains(QLatin1String("apple-credential-secret")), qPrintable(line));
    }
    const QString journal = QString::fromUtf8(QJsonDocument(m_service->journal().entries()).toJson());
    // The journal keeps request bodies, so it is also searched for the authorization code.
    QVERIFY(!journal.contains(QLatin1String("apple-code-secret")));
}

QTEST_GUILESS_MAIN(tst_DevServiceRest)
#include "tst_DevServiceRest.moc"
