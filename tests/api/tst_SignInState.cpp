#include "api/ApiService.h"
#include "platform/NotificationCenter.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/CasheService.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {
// Sends everything written to a file descriptor (standard output or error) to a file until
// it goes out of scope, then restores it.
class CaptureDescriptor
{
public:
    CaptureDescriptor(int fd, const QString& path)
        : m_fd(fd)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_saved = ::dup(fd);
        m_file = std::fopen(path.toLocal8Bit().constData(), "w");
        ::dup2(::fileno(m_file), fd);
    }
    ~CaptureDescriptor()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        std::fclose(m_file);
    }

private:
    int m_fd;
    int m_saved = -1;
    FILE* m_file = nullptr;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// A secret store that waits in every read until the test lets it answer, like a keyring
// whose unlock prompt is open (and safe to call from another thread).
class PromptingSecretStore : public InMemorySecretStore
{
public:
    bool mayBlock() const override { return true; }
    Result read(const QString& key) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_answered.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
        --m_waiting;
        return InMemorySecretStore::read(key);
    }
    bool save(const QString& key, const QByteArray& secret, const QString& label) override
    {
        ++saves;
        return InMemorySecretStore::save(key, secret, label);
    }
    // The user answers the prompt.
    void answer()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_answered.notify_all();
    }
    bool waiting()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting > 0;
    }
    std::atomic<int> saves{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_open = false;
    int m_waiting = 0;
};

// The sign-in state of the app: the stored token, the cached user, and logout.
class tst_SignInState : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    TestHttpServer& server() { return m_bed.server; }
    QStringList m_posted;

    static UserDTO user(const QString& id)
    {
        UserDTO u;
        u.id = id;
        return u;
    }

    int accountLoads() { return server().requests("GET", "/api/v1/user/me").size(); }

private Q_SLOTS:
    void initTestCase()
    {
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                         [this](const Notification& n) {
                             if (n.name == Notifications::stompRunner)
                                 m_posted << n.userInfo.value("action").toString();
                         });
    }

    void init()
    {
        QVERIFY(m_bed.reset());
        server().setFallbackReply({200, "{}"});
        QVERIFY(m_bed.primeBaseAddress());
        m_posted.clear();
    }

    void accessTokenWrites_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("loads");
        QTest::newRow("the stored token again") << "T" << "T" << 0;
        QTest::newRow("a new token") << "T" << "U" << 1;
        QTest::newRow("a first token") << "" << "U" << 1;
        QTest::newRow("empty over a token") << "T" << "" << 0;
        QTest::newRow("empty again") << "" << "" << 0;
    }
    void accessTokenWrites()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QFETCH(int, loads);
        m_bed.signedIn(stored);
        QSignalSpy changed(&StoreVM::shared(), &StoreVM::accessTokenChanged);
        StoreVM::shared().setAccessToken(written);
        QCOMPARE(changed.size(), 1); // observers hear every write
        QCOMPARE(AccessTokenStore::read(), written);
        QTRY_COMPARE(accountLoads(), loads);
        QTest::qWait(100);
        QCOMPARE(accountLoads(), loads);
        if (loads) {
            // Exactly the account part of the load, with the new token.
            QCOMPARE(server().requests("GET", "/api/v1/system/").size(), 0);
            QCOMPARE(server().requests("GET", "/api/v1/user/me").first().header("Authorization"), "Bearer " + written.toUtf8());
        }
    }

    // Reading the stored token may wait for the user to unlock the keyring: the interface
    // runs on meanwhile, and what needs the token (the account requests of the start-up
    // load) waits for it and goes out with it, in order. A sign-in made meanwhile wins.
    void tokenRestoreDoesNotBlock_data()
    {
        QTest::addColumn<QString>("signedInMeanwhile");
        QTest::newRow("restored") << QString();
        QTest::newRow("a sign-in while the prompt is open") << QStringLiteral("tok-new");
    }
    void tokenRestoreDoesNotBlock()
    {
        QFETCH(QString, signedInMeanwhile);
        auto owned = std::make_unique<PromptingSecretStore>();
        PromptingSecretStore* store = owned.get();
        store->InMemorySecretStore::save(StoreKeys::accessToken, "tok-stored", {});
        SecretStore::setShared(std::move(owned));
        AccessTokenStore::resetForTests();

        StoreVM::resetSharedForTests(); // returns while the read waits for the prompt
        StoreVM& state = StoreVM::shared();
        QTRY_VERIFY(store->waiting());
        QVERIFY(state.isRestoringAccessToken());
        QVERIFY(!state.isSignedIn());
        QSignalSpy changed(&state, &StoreVM::accessTokenChanged);
        auto loaded = std::make_shared<bool>(false);
        ApiService::shared().loadUser([loaded] { *loaded = true; });
        QTest::qWait(200); // the event loop turns
        QCOMPARE(accountLoads(), 0);
        QVERIFY(!*loaded);
        if (!signedInMeanwhile.isEmpty())
            state.setAccessToken(signedInMeanwhile);

        store->answer();
        const QString expected = signedInMeanwhile.isEmpty() ? QStringLiteral("tok-stored") : signedInMeanwhile;
        QTRY_VERIFY(!state.isRestoringAccessToken());
        QTRY_VERIFY(*loaded);
        QTest::qWait(100); // the read's late answer, if any, has arrived
        QCOMPARE(state.accessToken(), expected);
        QCOMPARE(changed.size(), 1);
        const auto loads = server().requests("GET", "/api/v1/user/me");
        QVERIFY(!loads.isEmpty());
        QCOMPARE(loads.first().header("Authorization"), "Bearer " + expected.toUtf8());
        // Restoring runs no change effect: nothing is written back.
        QCOMPARE(store->saves.load(), signedInMeanwhile.isEmpty() ? 0 : 1);
    }

    void userWrites()
    {
        StoreVM& store = StoreVM::shared();
        store.setUser(user("u1"));
        store.setUser(user("u1"));
        QCOMPARE(m_posted, QStringList({"run", "run"}));
        QCOMPARE(CasheService::shared().user.load(), std::optional<UserDTO>(user("u1")));
        store.mutateUser([](std::optional<UserDTO>& u) { u->email = "a@b.c"; });
        QCOMPARE(CasheService::shared().user.load()->email, std::optional<QString>("a@b.c"));
        store.setUser(std::nullopt);
        QCOMPARE(m_posted.last(), QString("stop"));
        QVERIFY(!CasheService::shared().user.load());
    }

    // A new token is a new sign-in: the record held (here the one cached with the stored
    // token) goes at once, from the cache too, with its chat, and the chat channel is told to
    // go on ("run": it follows nobody), not to stop. A user request made under the token
    // before and answered late brings back nothing: neither its record nor its refusal
    // (which would sign the new session out). The same token again keeps its record.
    void newTokenSetsTheRecordAside_data()
    {
        QTest::addColumn<int>("lateStatus");
        QTest::newRow("the account before answers late") << 200;
        QTest::newRow("the token before is refused late") << 401;
    }
    void newTokenSetsTheRecordAside()
    {
        QFETCH(int, lateStatus);
        CasheService::shared().user.save(user("a"));
        m_bed.signedIn("T");
        StoreVM& store = StoreVM::shared();
        QTRY_VERIFY(!store.isRestoringAccessToken());
        QCOMPARE(store.chatOwner(), QString("a"));
        store.setMessages({MessageDTO{}});
        server().setReply("GET", "/api/v1/user/me", {lateStatus, R"({"id":"a"})", {{"Content-Type", "application/json"}}, 400});
        auto loaded = std::make_shared<bool>(false);
        ApiService::shared().loadUser([loaded] { *loaded = true; });
        QTRY_COMPARE(accountLoads(), 1);
        server().setReply("GET", "/api/v1/user/me", {500, "{}"}); // the new token's account does not load
        m_posted.clear();

        store.setAccessToken("U");
        QVERIFY(!store.user());
        QCOMPARE(store.chatOwner(), QString());
        QVERIFY(!CasheService::shared().user.load());
        QVERIFY(store.messages().isEmpty());
        QCOMPARE(m_posted, QStringList{"run"});
        QTRY_VERIFY(*loaded); // after the reply's effect
        QVERIFY(!store.user());
        QCOMPARE(store.accessToken(), QString("U"));

        store.setUser(user("b"));
        store.setAccessToken("U");
        QCOMPARE(store.chatOwner(), QString("b"));
        QVERIFY(CasheService::shared().user.load());
    }

    // At once the token goes; 0.1 s later the user, the refresh token and the chat.
    void logoutInTwoSteps()
    {
        CasheService::shared().user.save(user("u1"));
        m_bed.signedIn("T");
        StoreVM& store = StoreVM::shared();
        store.refreshToken = "R";
        store.setMessages({MessageDTO{}});
        QStringList seenAtStop;
        const auto watch = QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &store,
                         [&seenAtStop, &store](const Notification& n) {
                             if (n.name == Notifications::stompRunner)
                                 seenAtStop << store.accessToken() + "|" + store.refreshToken;
                         });
        store.logout();
        QCOMPARE(m_bed.events, QStringList{"log_out deviceid=" + Tools::deviceId() + " hashid=u1"});
        QCOMPARE(store.accessToken(), QString());
        QCOMPARE(AccessTokenStore::read(), QString());
        QVERIFY(store.user()); // still there for a moment
        QCOMPARE(store.messages().size(), 1);
        QTRY_VERIFY(!store.user());
        QCOMPARE(store.refreshToken, QString());
        QVERIFY(store.messages().isEmpty());
        QVERIFY(!CasheService::shared().user.load());
        QCOMPARE(m_posted, QStringList{"stop"});
        QObject::disconnect(watch);
        QCOMPARE(seenAtStop, QStringList{"|R"}); // the user goes first, then the refresh token
        QTRY_COMPARE(m_bed.loader, (QList<bool>{true, false}));
        QCOMPARE(accountLoads(), 0);
    }

    // A sign-in within the moment before the cleanup keeps what it brought.
    void signInRightAfterLogoutKeepsItsSession()
    {
        m_bed.signedIn("T");
        StoreVM& store = StoreVM::shared();
        store.refreshToken = "R";
        store.logout();
        store.setAccessToken("N");
        store.refreshToken = "R2";
        QTRY_COMPARE(m_bed.loader, (QList<bool>{true, false})); // 0.3 s: the cleanup's moment is past
        QCOMPARE(store.accessToken(), QString("N"));
        QCOMPARE(store.refreshToken, QString("R2"));
    }

    void logoutTwice()
    {
        m_bed.signedIn("T");
        StoreVM::shared().logout();
        StoreVM::shared().logout();
        QTRY_COMPARE(m_posted, QStringList({"stop", "stop"}));
        // Each asks for the loader; it is shown, then hidden, once per call.
        QTRY_COMPARE(m_bed.loader, (QList<bool>{true, true, false, false}));
    }

    // Through a whole launch, sign-in, account load and logout, the access token appears
    // nowhere on standard output or standard error, in the printed lines or in any message.
    void tokenNeverInOutput()
    {
        const QByteArray token = "tok-Zq81-secret";
        QTemporaryFile out, err;
        QVERIFY(out.open() && err.open());
        server().setReply("POST", "/api/v1/auth/email", {200, R"({"token":")" + token + R"(","refreshToken":"r-)" + token + R"("})"});
        server().setReply("GET", "/api/v1/user/me", {200, R"({"id":"u1","email":"a@b.c"})"});
        server().setReply("GET", "/api/v1/info-screen/", {401, R"({"error":"bad token )" + token + R"("})"});
        server().setReply("GET", "/api/v1/user/companies", {200, {}, {}, 0, true});
        server().setReply("GET", "/api/v1/assistant/", {302, {}, {{"Location", "http://localhost:1/?t=" + token}}, 0, false});
        bool completed = false;
        {
            CaptureDescriptor captureOut(STDOUT_FILENO, out.fileName());
            CaptureDescriptor captureErr(STDERR_FILENO, err.fileName());
            ApiService::shared().fetchData(true);
            ApiService::shared().authEmailCompletion("ver-1", [&completed] { completed = true; });
            QTest::qWaitFor([] { return StoreVM::shared().user().has_value(); }, 10000);
            QTest::qWaitFor([this] { return m_bed.printed("/api/v1/assistant/"); }, 10000);
            StoreVM::shared().logout();
            QTest::qWaitFor([] { return !StoreVM::shared().user().has_value(); }, 10000);
        }
        QVERIFY(completed);
        const QByteArray stdoutText = readAll(out.fileName());
        const QByteArray stderrText = readAll(err.fileName());
        // The capture saw the run (the printed lines and the test framework's messages)...
        QVERIFY2(stdoutText.contains("/api/v1/auth/email - 200"), stdoutText.constData());
        QVERIFY(stdoutText.contains("/api/v1/user/me - 200"));
        QVERIFY(stdoutText.contains("analytics event log_out") || stderrText.contains("analytics event log_out")
                || m_bed.eventNames().contains("log_out"));
        // ...and never the token.
        QVERIFY(!stdoutText.contains(token));
        QVERIFY(!stderrText.contains(token));
        QVERIFY(m_bed.lines.filter(QString::fromUtf8(token)).isEmpty());
        QVERIFY(m_bed.events.filter(QString::fromUtf8(token)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_SignInState)
#include "tst_SignInState.moc"
