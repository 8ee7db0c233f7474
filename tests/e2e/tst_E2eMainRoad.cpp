// The main road of a user against the local stand-in of the service, with the app's core in
// this process and the stand-in as the separate program that scripts/run starts: the
// start-up load, the latency probes, the e-mail sign-in with the chat channel, a connection
// through the simulated tunnel and its usage report, and a restart whose account the service
// refuses. Each step asserts on what the stand-in received and on the state the screens show.
#include "AppCore.h"
#include "DevCatalog.h"
#include "DevServiceProcess.h"

#include "api/ApiService.h"
#include "ping/IcmpSocket.h"
#include "shell/AppDelegate.h"
#include "state/AccessTokenStore.h"
#include "state/CasheService.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/FakeInterfaceList.h"
#include "support/FakeSysfs.h"
#include "support/QuickItems.h"
#include "vpn/DataUsageService.h"
#include "vpn/VpnService.h"
#include "platform/NetworkReachability.h"
#include "state/ChatChannelStatus.h"

#include <QQuickItem>
#include <QTest>
#include <sys/socket.h>

namespace {
constexpr int kTimeoutMs = 30000;
const QString kEmail = QStringLiteral("road@korvalent.test");
const QString kCode = QStringLiteral("246810");

bool hasEntry(const DevServiceProcess& service, const QString& method, const QString& path, int status,
              const QString& auth, qint64 afterSeq = 0)
{
    for (const QJsonObject& e : service.entries(DevServiceProcess::http(method, path), afterSeq)) {
        if (e.value(QStringLiteral("status")).toInt() == status && e.value(QStringLiteral("auth")).toString() == auth)
            return true;
    }
    return false;
}
}

class tst_E2eMainRoad : public QObject
{
    Q_OBJECT

    DevServiceProcess m_service;
    AppCore m_app;
    // The simulated tunnel carries no traffic: the machine's one Ethernet link is a fake
    // whose counters the test moves.
    FakeSysfs m_sysfs;
    FakeInterfaceList m_links;
    static inline const QByteArray kLink = "enp0s1";

    void launch() { m_app.launch(m_service.mirrors(), m_service.wsUrl()); }
    bool signInByEmail();

private Q_SLOTS:
    void initTestCase();
    void startupLoadFillsTheServerLists();
    void probesMeasureEveryServer();
    void emailSignInLoadsTheUserAndConnectsTheChat();
    void chatMessageIsAnsweredOverThePushChannel();
    void chatCatchesUpAfterTheSocketsWereDropped();
    void connectThroughTheSimulatedTunnelAndReportTheUsage();
    void restartWithAFailingUserRequestKeepsTheSignIn();
    void cleanupTestCase();
};

void tst_E2eMainRoad::initTestCase()
{
    QVERIFY2(m_service.start({QStringLiteral("--email-code"), kCode}), qPrintable(m_service.error()));
    DataUsageService::setSysfsRoot(m_sysfs.root());
    m_links.add({kLink, AF_PACKET, 0, 0, 0});
    m_links.install();
    // The test runs in a network namespace of its own with only loopback, which the system's
    // monitor rightly calls offline and the chat's reconnection would wait for; the stand-in
    // is on loopback all the same.
    NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
    launch();
}

void tst_E2eMainRoad::cleanupTestCase()
{
    m_app.quit();
    m_service.stop();
    FakeInterfaceList::uninstall();
}

// A signed-out launch asks for the update notice, the settings and the three server lists,
// each through the configuration mirrors, and nothing that needs a token.
void tst_E2eMainRoad::startupLoadFillsTheServerLists()
{
    const DevCatalog catalog;
    const qsizetype groups = catalog.paidGroups().size() + catalog.freeGroups().size();
    StoreVM& store = StoreVM::shared();
    QTRY_COMPARE_WITH_TIMEOUT(store.servers().size(), groups, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(store.serversForOptimal().size(), catalog.servers().size(), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(store.config.has_value(), kTimeoutMs);

    qsizetype free = 0;
    for (const GroupServerPtr& group : store.servers()) {
        QVERIFY(group->pingAddress && group->pingAddress->startsWith(QLatin1String("127.")));
        free += group->isFree() ? 1 : 0;
    }
    QCOMPARE(free, catalog.freeGroups().size());

    QVERIFY(hasEntry(m_service, "GET", "/config/1", 200, "none"));
    for (const char* path : {"/api/v1/required-update/", "/api/v1/system/", "/api/v2/server/", "/api/v1/server/", "/api/v2/server/free"})
        QVERIFY2(hasEntry(m_service, "GET", QLatin1String(path), path == QLatin1String("/api/v1/required-update/") ? 204 : 200, "none"), path);
    const auto withToken = m_service.entries([](const QJsonObject& e) {
        return e.value(QStringLiteral("kind")) == QLatin1String("http") && e.value(QStringLiteral("auth")) != QLatin1String("none");
    });
    QVERIFY2(withToken.isEmpty(), "a signed-out launch sends no token");
    QVERIFY(!store.isSignedIn());
}

// The probes echo every group's and every candidate's loopback address and store what they
// measured. The probes store whole milliseconds, and a loopback echo is often answered within
// the first: a measured record holds a ping, 0 included, and no "no answer" mark. (The
// candidates arrive with the service's ping; a probe replaces it, a failed one clears it.)
void tst_E2eMainRoad::probesMeasureEveryServer()
{
    const auto socket = IcmpSocket::open(0, std::nullopt);
    if (!socket.ok())
        QSKIP(qPrintable(QStringLiteral("no ICMP socket here: ") + socket.error().localizedDescription()));
    const auto measured = [](const auto& record) { return record->ping().has_value() && !record->noAnswer(); };
    const auto state = [](const QString& address, const auto& record) {
        return QStringLiteral("%1: ping %2%3")
            .arg(address, record->ping() ? QString::number(*record->ping()) : QStringLiteral("none"),
                 record->noAnswer() ? QStringLiteral(", no answer") : QString());
    };
    StoreVM& store = StoreVM::shared();
    QVERIFY(!store.servers().isEmpty());
    for (const GroupServerPtr& group : store.servers())
        QTRY_VERIFY2_WITH_TIMEOUT(measured(group), qPrintable(state(group->pingAddressText(), group)), kTimeoutMs);
    for (const ServerPtr& server : store.serversForOptimal())
        QTRY_VERIFY2_WITH_TIMEOUT(measured(server), qPrintable(state(server->address.value_or(QString()), server)),
                                  kTimeoutMs);
}

// The e-mail road: a code is asked for, the fixed code is given back, and the sign-in stores
// the token the stand-in issued. The new token reloads the account, whose user record starts
// the chat channel.
bool tst_E2eMainRoad::signInByEmail()
{
    return AppCore::signInByEmail(kEmail, kCode, kTimeoutMs);
}

void tst_E2eMainRoad::emailSignInLoadsTheUserAndConnectsTheChat()
{
    const qint64 before = m_service.lastSeq();
    QVERIFY(signInByEmail());
    StoreVM& store = StoreVM::shared();
    const QString token = store.accessToken();
    QCOMPARE(AccessTokenStore::read(), token);

    QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value(), kTimeoutMs);
    QCOMPARE(store.user()->email.value_or(QString()), kEmail);
    QVERIFY(CasheService::shared().user.load().has_value());

    // The account reload carries the new token.
    QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "GET", "/api/v1/user/me", 200, "valid", before), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "POST", "/api/v1/system/init-application", 200, "valid", before), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "GET", "/api/v1/info-screen/", 200, "valid", before), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "GET", "/api/v1/assistant/", 200, "valid", before), kTimeoutMs);

    // The chat channel comes up once the user is known.
    QTRY_COMPARE_WITH_TIMEOUT(m_app.delegate()->stomp().status(), StompConnectionStatus::fullyConnected, kTimeoutMs);
    const auto connects = m_service.entries(DevServiceProcess::stomp("CONNECT"), before);
    QCOMPARE(connects.size(), 1);
    QCOMPARE(connects.first().value(QStringLiteral("headers")).toObject().value(QStringLiteral("accept-version")).toString(),
             QStringLiteral("1.1,1.2"));

    // The token reached the service and the secret store, and no diagnostic line.
    QVERIFY(!token.isEmpty());
    for (const QString& line : std::as_const(m_app.lines))
        QVERIFY2(!line.contains(token), qPrintable(line));
}

// The chat tab: a message typed and sent from the screen reaches the service, and the
// assistant's answer comes back over the chat channel, subscribed on the user's topic in
// lower case, and shows as the last row.
void tst_E2eMainRoad::chatMessageIsAnsweredOverThePushChannel()
{
    StoreVM& store = StoreVM::shared();
    if (!store.user())
        QVERIFY(signInByEmail());
    QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value() && store.user()->id.has_value(), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_app.delegate()->stomp().status(), StompConnectionStatus::fullyConnected, kTimeoutMs);
    const QString userId = *store.user()->id;
    QVERIFY2(userId != userId.toLower(), "the stand-in's user id has capitals");
    const QString topic = QStringLiteral("/topic/assistant-chat/new-message/") + userId.toLower();
    QTRY_VERIFY_WITH_TIMEOUT(!m_service.entries([&topic](const QJsonObject& e) {
        return DevServiceProcess::stomp("SUBSCRIBE")(e)
            && e.value(QStringLiteral("headers")).toObject().value(QStringLiteral("destination")).toString() == topic;
    }).isEmpty(), kTimeoutMs);

    // The history of the sign-in is in before anything is sent.
    QTRY_VERIFY_WITH_TIMEOUT(!store.messages().isEmpty(), kTimeoutMs);

    store.setSelectedTab(Tab::assistant);
    QQuickItem* root = m_app.delegate()->popOver().rootItem();
    QQuickItem* chat = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((chat = findItem(root, QStringLiteral("assistantView"))) != nullptr, kTimeoutMs);
    QObject* vm = chat->property("vm").value<QObject*>();
    QVERIFY(vm);
    const qsizetype before = store.messages().size();
    const qint64 seq = m_service.lastSeq();
    const QString text = QStringLiteral("Does the kill switch work on Linux?");
    vm->setProperty("content", text);
    QQuickItem* send = findItem(chat, QStringLiteral("sendButton"));
    QVERIFY(send);
    QVERIFY(QMetaObject::invokeMethod(send, "clicked"));

    QCOMPARE(store.messages().size(), before + 1);
    QCOMPARE(store.messages().last().message, text);
    QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "POST", "/api/v1/assistant/send-message", 200, "valid", seq), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(store.messages().size(), before + 2, kTimeoutMs);
    const MessageDTO answer = store.messages().last();
    QCOMPARE(answer.fromAssistant, true);
    QVERIFY(!answer.message.value_or(QString()).isEmpty());
    QVERIFY(!store.typing());

    // The answer's row is built and holds the answer.
    const QString rowName = QStringLiteral("messageRow%1").arg(before + 1);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = findItem(chat, rowName)) != nullptr, kTimeoutMs);
    QCOMPARE(row->property("message").toString(), *answer.message);
    store.setSelectedTab(Tab::home);
}

// The stand-in drops every push connection and then writes to the user while the chat is
// down: the channel comes back by itself, and the message shows up once.
void tst_E2eMainRoad::chatCatchesUpAfterTheSocketsWereDropped()
{
    StoreVM& store = StoreVM::shared();
    if (!store.user())
        QVERIFY(signInByEmail());
    StompClient& chat = m_app.delegate()->stomp();
    QTRY_COMPARE_WITH_TIMEOUT(chat.status(), StompConnectionStatus::fullyConnected, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!store.messages().isEmpty(), kTimeoutMs);
    const qint64 seq = m_service.lastSeq();

    QVERIFY(m_service.command(QStringLiteral("drop-sockets"), QStringLiteral("dropping")));
    QTRY_VERIFY_WITH_TIMEOUT(chat.status() != StompConnectionStatus::fullyConnected, kTimeoutMs);
    const QString text = QStringLiteral("Written while your chat was away");
    QVERIFY(m_service.command(QStringLiteral("push-message ") + text, QStringLiteral("added to the history and pushed")));

    QTRY_COMPARE_WITH_TIMEOUT(chat.status(), StompConnectionStatus::fullyConnected, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_service.entries(DevServiceProcess::stomp("SUBSCRIBE"), seq).isEmpty(), kTimeoutMs);
    auto count = [&store, &text] {
        return std::count_if(store.messages().cbegin(), store.messages().cend(),
                             [&text](const MessageDTO& m) { return m.message == text; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(count(), 1, kTimeoutMs);
    QVERIFY(ChatChannelStatus::shared().online());
    // Nothing brings it a second time: neither a delivery again nor the reloaded history.
    QTest::qWait(AppDelegate::insertDelayMs + 1500);
    QCOMPARE(count(), 1);
}

// The power button with a country chosen: the service names that country's server, the
// simulated tunnel comes up, and the second press stops it; the stop reports the bytes that
// went through the link meanwhile for that server.
void tst_E2eMainRoad::connectThroughTheSimulatedTunnelAndReportTheUsage()
{
    StoreVM& store = StoreVM::shared();
    if (!store.user())
        QVERIFY(signInByEmail());
    QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value(), kTimeoutMs);
    // The paid and free lists arrive in either order: take a paid country once one is there.
    const auto firstPaid = [&store]() -> GroupServerPtr {
        for (const GroupServerPtr& group : store.servers())
            if (group->country && !group->isFree())
                return group;
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstPaid() != nullptr, kTimeoutMs);
    const GroupServerPtr country = firstPaid();
    store.setIsOptimal(false);
    store.setSelectedServer(country);

    // The controller comes into being with the home screen, well before the first press.
    VpnService& vpn = VpnService::shared();
    QTRY_VERIFY_WITH_TIMEOUT(vpn.tunnelManager() != nullptr, kTimeoutMs);
    m_links.setCounters(kLink, 50000, 20000);
    const qint64 before = m_service.lastSeq();
    vpn.connect();
    QCOMPARE(store.status(), int(StoreVM::Connecting));
    QTRY_COMPARE_WITH_TIMEOUT(store.status(), int(StoreVM::Connected), kTimeoutMs);
    QVERIFY(vpn.hasConnectedTunnel());

    const auto asked = m_service.entries(DevServiceProcess::http("GET", "/api/v2/server/server-for-connect"), before);
    QCOMPARE(asked.size(), 1);
    const QJsonObject query = asked.first().value(QStringLiteral("query")).toObject();
    QCOMPARE(query.value(QStringLiteral("country")).toString(), *country->country);
    QCOMPARE(query.value(QStringLiteral("free")).toString(), QStringLiteral("false"));
    QCOMPARE(asked.first().value(QStringLiteral("status")).toInt(), 200);
    const QString serverId = store.lastServerId;
    QVERIFY(!serverId.isEmpty());

    m_links.setCounters(kLink, 50000 + 123456, 20000 + 7890);
    const qint64 beforeStop = m_service.lastSeq();
    vpn.connect();
    QTRY_COMPARE_WITH_TIMEOUT(store.status(), int(StoreVM::Disconnected), kTimeoutMs);
    QVERIFY(!vpn.hasConnectedTunnel());

    // The session that ends reports the bytes counted since the tunnel came up.
    const auto usage = DevServiceProcess::http("PATCH", "/api/v1/user/fetch-data");
    QTRY_VERIFY_WITH_TIMEOUT(!m_service.entries(usage, beforeStop).isEmpty(), kTimeoutMs);
    for (const QJsonObject& report : m_service.entries(usage, beforeStop)) {
        QCOMPARE(report.value(QStringLiteral("status")).toInt(), 200);
        QCOMPARE(report.value(QStringLiteral("auth")).toString(), QStringLiteral("valid"));
        const QJsonObject body = report.value(QStringLiteral("body")).toObject();
        QCOMPARE(body.value(QStringLiteral("serverId")).toString(), serverId);
        QCOMPARE(body.value(QStringLiteral("deviceId")).toString(), Tools::deviceId());
        QCOMPARE(body.value(QStringLiteral("downloaded")).toInteger(), 123456);
        QCOMPARE(body.value(QStringLiteral("uploaded")).toInteger(), 7890);
    }
}

// A restart with the stored sign-in whose user request the service answers with 500: that
// is no verdict on the session, so the app stays signed in with its stored token and cached
// user, and the rest of the launch goes on.
void tst_E2eMainRoad::restartWithAFailingUserRequestKeepsTheSignIn()
{
    if (AccessTokenStore::read().isEmpty())
        QVERIFY(signInByEmail());
    QVERIFY(m_service.command(QStringLiteral("fail 500:/api/v1/user/me"), QStringLiteral("fail rule added")));
    const qint64 before = m_service.lastSeq();
    launch();
    StoreVM& store = StoreVM::shared();
    QVERIFY(store.isSignedIn());
    const std::optional<UserDTO> cached = store.user();
    QVERIFY(cached.has_value());

    QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "GET", "/api/v1/user/me", 500, "valid", before), kTimeoutMs);
    // The server lists of the same launch still arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!store.servers().isEmpty(), kTimeoutMs);
    QTest::qWait(300); // longer than a sign-out's clean-up would take
    QVERIFY(store.isSignedIn());
    QCOMPARE(store.user(), cached);
    QVERIFY(!AccessTokenStore::read().isEmpty());
    QCOMPARE(CasheService::shared().user.load(), cached);
    QVERIFY(m_service.command(QStringLiteral("fail off"), QStringLiteral("fail rules cleared")));
}

QTEST_MAIN(tst_E2eMainRoad)
#include "tst_E2eMainRoad.moc"
