/*
 * Drives ApiService's start-up load against the test HTTP server in ApiTestBed and checks which
 * requests go out and what their replies leave in StoreVM, in CasheService and in the
 * notifications posted. init resets the bed and clears m_posted before each test. The handler from
 * initTestCase records every notification as its name, or as name:action when it carries userInfo.
 * Most tests set replies by method and path, call fetchData or a single ApiService call, then poll
 * with QTRY until the store or the printed lines show the outcome. keysOf ignores /config lookups,
 * so request counts cover only API calls.
 */
#include "api/ApiService.h"
#include "state/Bundle.h"
#include "platform/NotificationCenter.h"
#include "state/CasheService.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The start-up load: which requests go out, and what each reply writes into the state.
class tst_ApiStartup : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    TestHttpServer& server() { return m_bed.server; }
    // Names of the notifications seen since init, each as name or name:action; initTestCase fills
    // it and init clears it.
    QStringList m_posted;

    // Collapses requests into a set of "METHOD path" keys, so repeats count once; e.g. two GET
    // /api/v1/system/ and one GET /config give the single key "GET /api/v1/system/".
    static QSet<QByteArray> keysOf(const QList<TestHttpServer::Request>& requests)
    {
        QSet<QByteArray> keys;
        for (const auto& r : requests) {
            if (r.path != "/config")
                keys << r.method + ' ' + r.path;
        }
        return keys;
    }

    // Builds a user DTO with only the id set; every other field keeps its default.
    static UserDTO user(const QString& id)
    {
        UserDTO u;
        u.id = id;
        return u;
    }

    // Signed in as u1, with that user cached and restored.
    void signedInAsU1()
    {
        // The user is cached first, then the token is set; the check confirms StoreVM holds u1,
        // the session that later tests expect to keep or lose.
        CasheService::shared().user.save(user("u1"));
        m_bed.signedIn("tok");
        QCOMPARE(StoreVM::shared().user(), std::optional<UserDTO>(user("u1")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                         [this](const Notification& n) {
                             // For example, a stompRunner notification whose action is run is
                             // stored as "stompRunner:run", which repliesFillTheState looks for.
                             m_posted << n.name + (n.userInfo.isEmpty() ? QString() : ":" + n.userInfo.value("action").toString());
                         });
    }

    void init()
    {
        // Clearing m_posted after the reset also drops anything posted during the reset.
        QVERIFY(m_bed.reset());
        m_posted.clear();
    }

    void signedOutLaunchAsksWithoutToken()
    {
        ApiService::shared().fetchData(true);
        // The wait for five keys and the extra 100 ms give any unexpected request time to arrive
        // before the exact set is compared.
        QTRY_COMPARE(keysOf(server().requests()).size(), 5);
        QTest::qWait(100);
        QCOMPARE(keysOf(server().requests()),
                 (QSet<QByteArray>{"GET /api/v1/required-update/", "GET /api/v1/system/", "GET /api/v2/server/",
                                   "GET /api/v1/server/", "GET /api/v2/server/free"}));
        // No request carries a token, since none is held in this test.
        for (const auto& r : server().requests())
            QVERIFY(!r.hasHeader("Authorization"));
        // The update check sends the app version, percent-encoded, as its query, or an empty
        // version when Bundle reports none.
        QCOMPARE(server().requests("GET", "/api/v1/required-update/").first().query,
                 "version=" + QUrl::toPercentEncoding(Bundle::appVersion().value_or("")));
    }

    void signedInLaunchAsksForEverything()
    {
        m_bed.signedIn("tok");
        ApiService::shared().fetchData(true);
        // A signed-in full load yields the five public keys plus the five account keys.
        QTRY_COMPARE(keysOf(server().requests()).size(), 10);
        const QSet<QByteArray> withToken{"POST /api/v1/system/init-application", "GET /api/v1/info-screen/",
                                         "GET /api/v1/user/me", "GET /api/v1/user/companies", "GET /api/v1/assistant/"};
        for (const auto& r : server().requests()) {
            if (r.path == "/config")
                continue;
            // Only the five account requests carry "Bearer tok"; for every other request, header()
            // must return empty.
            QCOMPARE(r.header("Authorization"), withToken.contains(r.method + ' ' + r.path) ? QByteArray("Bearer tok") : QByteArray());
        }
        const auto init = server().requests("POST", "/api/v1/system/init-application").first();
        // The body must be exactly one object, holding locale set to Tools::countryCode().
        QCOMPARE(QJsonDocument::fromJson(init.body).object(), (QJsonObject{{"locale", Tools::countryCode()}}));
        QCOMPARE(server().requests("GET", "/api/v1/assistant/").first().query, QByteArray("page=0&pageSize=1000"));
    }

    void signInLoadsOnlyTheAccount()
    {
        m_bed.signedIn("tok");
        // fetchData(false) is the load after sign-in: only the account requests go out, with none
        // of the public ones.
        ApiService::shared().fetchData(false);
        QTRY_COMPARE(keysOf(server().requests()).size(), 5);
        QTest::qWait(100);
        QCOMPARE(keysOf(server().requests()),
                 (QSet<QByteArray>{"POST /api/v1/system/init-application", "GET /api/v1/info-screen/", "GET /api/v1/user/me",
                                   "GET /api/v1/user/companies", "GET /api/v1/assistant/"}));
    }

    void repliesFillTheState()
    {
        signedInAsU1();
        server().setReply("GET", "/api/v1/required-update/", {200, R"({"version":"2.0","offers":[{"title":"t"}]})"});
        server().setReply("GET", "/api/v1/system/", {200, R"({"appleModeration":true,"extra":[1]})"});
        // This group's own type and ping do not survive: the checks below expect premium and no
        // ping for it.
        server().setReply("GET", "/api/v2/server/", {200, R"([{"country":"Paid","type":"free","ping":12}])"});
        // The body says premium, but groups from the free list end up typed free.
        server().setReply("GET", "/api/v2/server/free", {200, R"([{"country":"Free","type":"premium"}])", {}, 100, false});
        // Two entries share an address and one has no ping; both are kept, because
        // serversForOptimal must hold 2.
        server().setReply("GET", "/api/v1/server/", {200, R"([{"address":"127.0.0.1","ping":35},{"address":"127.0.0.1"}])"});
        server().setReply("GET", "/api/v1/info-screen/", {200, R"([{"id":"i1"}])"});
        // The account reply names u2, which replaces the restored u1 in the store and in the
        // cache.
        server().setReply("GET", "/api/v1/user/me", {200, R"({"id":"u2","email":"a@b.c"})"});
        server().setReply("GET", "/api/v1/user/companies", {200, R"([{"used":true}])"});
        // Three messages come back in the order m1, m2, m3; the store holds them reversed.
        server().setReply("GET", "/api/v1/assistant/",
                          {200, R"({"data":[{"id":"m1"},{"id":"m2"},{"id":"m3"}],"page":0,"pageCount":1})"});
        ApiService::shared().fetchData(true);

        StoreVM& store = StoreVM::shared();
        // Each part is polled on its own because the replies arrive in no fixed order.
        QTRY_COMPARE(store.servers().size(), 2);
        QTRY_COMPARE(store.messages().size(), 3);
        QTRY_VERIFY(store.user() && store.user()->id == QString("u2"));
        QTRY_VERIFY(store.appUpdate() && store.config && !store.infoScreens().isEmpty() && !store.serversForOptimal().isEmpty());

        QCOMPARE(store.appUpdate()->version, std::optional<QString>("2.0"));
        QCOMPARE(store.config->appleModeration, std::optional<bool>(true));
        // Paid groups first (their reply came first), then the free ones, marked free.
        QCOMPARE(store.servers().at(0)->country, std::optional<QString>("Paid"));
        QCOMPARE(store.servers().at(0)->type(), GroupServerDTO::ServerType::premium);
        QCOMPARE(store.servers().at(0)->ping(), std::nullopt);
        QCOMPARE(store.servers().at(1)->country, std::optional<QString>("Free"));
        QCOMPARE(store.servers().at(1)->type(), GroupServerDTO::ServerType::free);
        QCOMPARE(store.serversForOptimal().size(), 2);
        QCOMPARE(store.infoScreens().first().id, std::optional<QString>("i1"));
        QCOMPARE(CasheService::shared().user.load()->id, std::optional<QString>("u2"));
        QStringList ids;
        for (const MessageDTO& m : store.messages())
            ids << m.id.value_or("");
        QCOMPARE(ids, QStringList({"m3", "m2", "m1"}));
        QVERIFY(m_posted.contains("UPDATE_APP"));
        QVERIFY(m_posted.contains("SHOW_INFO_SCREENS"));
        // The user reply sets the chat channel running.
        QVERIFY(m_posted.contains("stompRunner:run"));
        // Loading the account leaves the token as it was.
        QCOMPARE(store.accessToken(), QString("tok"));
    }

    // Every reply that decodes is written whatever its status, but for the update check
    // and the user, which look for 200.
    void writtenWhateverTheStatus()
    {
        StoreVM& store = StoreVM::shared();
        SystemDataDTO before;
        before.mainAd = "old";
        // A config with mainAd set is seeded so that the 500 reply's empty object can be seen
        // replacing it: afterwards mainAd is absent.
        store.config = before;
        server().setReply("GET", "/api/v1/system/", {500, "{}"});
        // A 503 list is still decoded and written, which gives one group.
        server().setReply("GET", "/api/v2/server/", {503, R"([{"country":"A"}])"});
        ApiService::shared().fetchData(true);
        QTRY_COMPARE(store.servers().size(), 1);
        QTRY_VERIFY(store.config && !store.config->mainAd);
    }

    void updateCheck_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("set");
        // Only a 200 reply carrying a JSON object sets appUpdate and posts UPDATE_APP; an empty
        // 204, a 404, or an array leaves both undone.
        QTest::newRow("200 {}") << 200 << QByteArray("{}") << true;
        QTest::newRow("204 no content") << 204 << QByteArray() << false;
        QTest::newRow("404 {}") << 404 << QByteArray("{}") << false;
        QTest::newRow("200 not an object") << 200 << QByteArray("[]") << false;
    }
    void updateCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, set);
        server().setReply("GET", "/api/v1/required-update/", {status, body});
        ApiService::shared().checkRequiredUpdate();
        // Exactly one printed line for the endpoint shows that the reply has been handled.
        QTRY_COMPARE(m_bed.lines.filter("/api/v1/required-update/ - ").size(), 1);
        QTest::qWait(20); // the write is queued after the reply handler
        QCOMPARE(StoreVM::shared().appUpdate() != nullptr, set);
        QCOMPARE(m_posted.contains("UPDATE_APP"), set);
    }

    void userReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("userAfter"); // "" = signed out
        QTest::newRow("200 record") << 200 << QByteArray(R"({"id":"u2"})") << false << "u2";
        // The service says the session is not valid: signed out.
        QTest::newRow("401 error object") << 401 << QByteArray(R"({"error":"expired"})") << false << "";
        QTest::newRow("401 not JSON") << 401 << QByteArray("<html>") << false << "";
        QTest::newRow("403 error object") << 403 << QByteArray(R"({"error":"blocked"})") << false << "";
        // Anything else is no verdict on the session: it stays, and the next load asks again.
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << false << "u1";
        QTest::newRow("200 wrong field type") << 200 << QByteArray(R"({"id":5})") << false << "u1";
        QTest::newRow("500 not JSON") << 500 << QByteArray("<html>") << false << "u1";
        QTest::newRow("503 error object") << 503 << QByteArray(R"({"error":"maintenance"})") << false << "u1";
        QTest::newRow("404 error object") << 404 << QByteArray(R"({"error":"not found"})") << false << "u1";
        QTest::newRow("no reply") << 200 << QByteArray() << true << "u1";
    }
    void userReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, userAfter);
        signedInAsU1();
        // The fifth reply field is the drop flag; only the "no reply" row sets it.
        server().setReply("GET", "/api/v1/user/me", {status, body, {}, 0, drop});
        // With a base address primed, the account request has somewhere to go;
        // noBaseAddressSignsNobodyOut covers the case without one.
        QVERIFY(m_bed.primeBaseAddress());
        ApiService::shared().fetchData(false);
        // The path must be followed by a comma or a space, so a printed line for a longer path
        // does not match.
        QTRY_VERIFY(!m_bed.lines.filter(QRegularExpression("^/api/v1/user/me[, ]")).isEmpty());
        StoreVM& store = StoreVM::shared();
        if (userAfter.isEmpty()) {
            // A refused session clears all three: the token, the user in the store, and the cached
            // user.
            QTRY_COMPARE(store.accessToken(), QString());
            QTRY_VERIFY(!store.user());
            QVERIFY(!CasheService::shared().user.load());
        } else {
            QTest::qWait(150); // longer than a logout's clean-up would take
            QCOMPARE(store.accessToken(), QString("tok"));
            QCOMPARE(store.user()->id, std::optional<QString>(userAfter));
        }
    }

    // While no mirror answers, the user request is never made, and nobody is signed out.
    void noBaseAddressSignsNobodyOut()
    {
        signedInAsU1();
        // Every /config lookup fails, so no base address is ever found.
        server().setReply("GET", "/config", {503, "unavailable"});
        ApiService::shared().fetchData(true);
        // The test waits for ten /config attempts, then checks that the session survived all of
        // them.
        QTRY_COMPARE(server().requests("GET", "/config").size(), 10);
        QTest::qWait(150);
        QCOMPARE(StoreVM::shared().accessToken(), QString("tok"));
        QVERIFY(StoreVM::shared().user());
    }

    void secondFullLoadAppendsAgain()
    {
        server().setReply("GET", "/api/v2/server/", {200, R"([{"country":"A"}])"});
        server().setReply("GET", "/api/v2/server/free", {200, R"([{"country":"F"}])"});
        ApiService::shared().fetchData(true);
        // Each full load appends one paid and one free group, so the count goes from 2 to 4 rather
        // than being replaced.
        QTRY_COMPARE(StoreVM::shared().servers().size(), 2);
        ApiService::shared().fetchData(true);
        QTRY_COMPARE(StoreVM::shared().servers().size(), 4);
    }

    // A chat page is merged into the chat by message id: the message already shown stays,
    // new ones join, one shown already is not doubled; a page that does not decode, or one
    // without "data" (or with null), changes nothing.
    void assistantHistory_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        // The count includes the seeded "kept" message: a failed page leaves 1, a and b give 3,
        // and b with kept again gives 2, because kept is not doubled.
        QTest::newRow("403 without data") << 403 << QByteArray("{}") << 1;
        QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << 1;
        // One message that does not decode spoils the whole page, so nothing is merged.
        QTest::newRow("one bad message") << 200 << QByteArray(R"({"data":[{"id":"a"},{"fromAssistant":"yes"}]})") << 1;
        QTest::newRow("two messages") << 200 << QByteArray(R"({"data":[{"id":"a"},{"id":"b"}]})") << 3;
        QTest::newRow("the kept one again") << 200 << QByteArray(R"({"data":[{"id":"b"},{"id":"kept"}]})") << 2;
    }
    void assistantHistory()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        m_bed.signedIn("tok");
        MessageDTO kept;
        kept.id = "kept";
        // Each row starts from a chat that holds only the message "kept".
        StoreVM::shared().setMessages({kept});
        server().setReply("GET", "/api/v1/assistant/", {status, body});
        ApiService::shared().getAssistantMessages();
        QTRY_VERIFY(m_bed.printed("/api/v1/assistant/ - "));
        // As in updateCheck, the merge is written after the printed line, so the test waits
        // briefly.
        QTest::qWait(20);
        QCOMPARE(StoreVM::shared().messages().size(), count);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_ApiStartup)
#include "tst_ApiStartup.moc"
