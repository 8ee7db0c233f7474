#include "FakeStatusItem.h"
#include "support/ApiTestBed.h"
#include "support/FakeStompBroker.h"
#include "support/TestHttpServer.h"

#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "platform/NetworkReachability.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shell/AppDelegate.h"
#include "state/AccessTokenStore.h"
#include "state/ChatChannelStatus.h"
#include "state/StoreVM.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The chat channel of the app delegate against a broker that ends its frames with "\0\n"
// and a REST service that serves the history: the subscription to the signed-in user's topic,
// the pushed assistant messages, what happens to bodies that are not such messages, and
// another account signing in while the channel is up.
class tst_ChatChannel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestHttpServer m_service;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<FakeStompBroker> m_broker;
    std::unique_ptr<AppDelegate> m_delegate;
    QStringList m_lines;

    static inline const QString kTopic = QStringLiteral("/topic/assistant-chat/new-message/user-abc-1");
    static inline const QString kOtherTopic = QStringLiteral("/topic/assistant-chat/new-message/user-xyz-2");
    static inline const QByteArray kHistory = "/api/v1/assistant/";

    // A token and then the account's record, as a sign-in stores them.
    static void signIn(const QString& id = QStringLiteral("User-AbC-1"), const QString& token = QStringLiteral("token-1"))
    {
        StoreVM::shared().setAccessToken(token);
        UserDTO user;
        user.id = id;
        StoreVM::shared().setUser(user); // posts "run"
    }

    // A history page as the service serves it, newest first.
    static TestHttpServer::Reply historyPage(const QStringList& newestFirst, int delayMs = 0)
    {
        QStringList items;
        for (const QString& text : newestFirst)
            items << QStringLiteral(R"({"id":"%1","message":"%1"})").arg(text);
        return {200, QStringLiteral(R"({"data":[%1]})").arg(items.join(u',')).toUtf8(), {{"Content-Type", "application/json"}}, delayMs};
    }

    // The REST service answers from now on, with this history page for the account's
    // history requests.
    void serveHistory(const TestHttpServer::Reply& page)
    {
        m_service.clearReplies();
        m_service.clearRequests();
        m_service.setReply("GET", "/config", {200, ApiTestBed::configDocument(m_service.url())});
        m_service.setReply("GET", kHistory, page);
        ApiService::resetSharedForTests({m_service.url(QStringLiteral("/config"))});
    }

    QStringList frameDestinations(const QString& command) const
    {
        QStringList destinations;
        for (const FakeStompBroker::Frame& f : m_broker->frames()) {
            if (f.command == command)
                destinations << f.headers.value(command == QLatin1String("UNSUBSCRIBE") ? "id" : "destination");
        }
        return destinations;
    }

    // Signed in, the session up and subscribed.
    bool subscribed()
    {
        signIn();
        return QTest::qWaitFor([this] { return m_broker->commands() == QStringList{"CONNECT", "SUBSCRIBE"}; }, 10000);
    }

    // The body of a pushed message as the service writes it: the MessageDTO's JSON inside a
    // JSON string.
    static QString wrapped(const QString& json)
    {
        QString text = json;
        text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return u'"' + text + u'"';
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const MessageDTO& m : StoreVM::shared().messages())
            texts << m.message.value_or(QStringLiteral("(none)"));
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The retries must not hang on the machine's own view of the network.
        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        ConsoleLog::setSink([this](const QString& line) { m_lines << line; });
        QVERIFY(m_service.listen());
    }

    void init()
    {
        // No service answers unless a test serves one (serveHistory).
        ApiService::resetSharedForTests({});
        StoreVM::shared().setAccessToken(QString());
        StoreVM::shared().setUser(std::nullopt);
        StoreVM::shared().setMessages({});
        StoreVM::shared().setTyping(false);
        m_engine = std::make_unique<QQmlEngine>();
        m_broker = std::make_unique<FakeStompBroker>();
        m_broker->afterNul = QStringLiteral("\n");
        QVERIFY(m_broker->listen());
        m_delegate = std::make_unique<AppDelegate>(std::make_unique<FakeStatusItem>(true), m_engine.get(), m_broker->url());
        m_lines.clear();
    }

    void cleanup()
    {
        m_delegate.reset();
        m_broker.reset();
        m_engine.reset();
        StoreVM::shared().setAccessToken(QString());
        StoreVM::shared().setUser(std::nullopt);
    }

    void topicIsTheUserIdInLowerCase()
    {
        QCOMPARE(AppDelegate::assistantTopic(), QString());
        UserDTO noId;
        StoreVM::shared().setUser(noId);
        QCOMPARE(AppDelegate::assistantTopic(), QString());
        signIn();
        QCOMPARE(AppDelegate::assistantTopic(), kTopic);
    }

    void wrappedMessageJoinsTheChatLater()
    {
        QVERIFY(subscribed());
        const auto subscribe = m_broker->frames().at(1);
        QCOMPARE(subscribe.headers, (StompHeaders{{"destination", kTopic}, {"id", kTopic}, {"ack", "client-individual"}}));

        StoreVM& store = StoreVM::shared();
        store.setTyping(true);
        const QString json = QStringLiteral(R"({"id":"m-9","message":"Hello <b>%1</b> \u05e9\u05dc\u05d5\u05dd \ud83d\ude00",)"
                                            R"("createdAt":"2023-12-05T08:05:09.123","fromAssistant":true})");
        m_broker->sendMessage(kTopic, wrapped(json));
        QTRY_VERIFY(!store.typing());
        QElapsedTimer sinceTypingOff;
        sinceTypingOff.start();
        QVERIFY(store.messages().isEmpty());

        QTRY_COMPARE(store.messages().size(), 1);
        QVERIFY(sinceTypingOff.elapsed() >= AppDelegate::insertDelayMs - 50);
        const MessageDTO& m = store.messages().first();
        QCOMPARE(m.id, QStringLiteral("m-9"));
        QCOMPARE(m.message, QStringLiteral("Hello <b>%1</b> \u05e9\u05dc\u05d5\u05dd \U0001F600"));
        QCOMPARE(m.createdAt, QStringLiteral("2023-12-05T08:05:09.123"));
        QCOMPARE(m.fromAssistant, true);
        QVERIFY(!m.identifier.isNull());
        QVERIFY(m_lines.isEmpty());
        QVERIFY(!m_broker->commands().contains(QStringLiteral("ACK")));
    }

    void messagesJoinInArrivalOrder()
    {
        QVERIFY(subscribed());
        QSignalSpy changes(&StoreVM::shared(), &StoreVM::messagesChanged);
        QElapsedTimer clock;
        clock.start();
        m_broker->sendMessage(kTopic, wrapped(R"({"message":"first"})"));
        QTimer::singleShot(200, m_broker.get(), [this] { m_broker->sendMessage(kTopic, wrapped(R"({"message":"second"})")); });
        QTRY_COMPARE(messageTexts(), (QStringList{"first", "second"}));
        QCOMPARE(changes.count(), 2);
        // Each waits for its own arrival: the second cannot have joined before 0.2 + 0.7 s.
        QVERIFY(clock.elapsed() >= 200 + AppDelegate::insertDelayMs - 50);
    }

    // Not a MessageDTO inside a JSON string: one line at most, the chat and the typing
    // indicator as they were.
    void otherBodiesChangeNothing_data()
    {
        QTest::addColumn<QVariant>("body"); // QString or QByteArray
        QTest::addColumn<QString>("line");  // empty: nothing is printed
        const QString unreadable = QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        const QString notAString =
            QStringLiteral("The operation couldn\u2019t be completed. (assistant socket decode message error error 1000.)");
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff", 2)) << QString();
        QTest::newRow("lone surrogate") << QVariant(QString(QChar(0xd800))) << QString();
        QTest::newRow("not JSON") << QVariant(QStringLiteral("hello there")) << unreadable;
        QTest::newRow("plain object") << QVariant(QStringLiteral(R"({"id":"m-1","message":"x"})")) << notAString;
        QTest::newRow("number") << QVariant(QStringLiteral("5")) << notAString;
        QTest::newRow("two strings") << QVariant(QStringLiteral(R"("{}","{}")")) << unreadable;
        QTest::newRow("a string and garbage") << QVariant(QStringLiteral(R"("{}"],["{}")")) << unreadable;
        QTest::newRow("string of no JSON") << QVariant(QStringLiteral(R"("hello")")) << unreadable;
        QTest::newRow("string of an array") << QVariant(wrapped(R"([{"message":"x"}])")) << unreadable;
        QTest::newRow("wrong type in a field") << QVariant(wrapped(R"({"message":5})")) << unreadable;
        QTest::newRow("wrong type in a flag") << QVariant(wrapped(R"({"message":"x","fromAssistant":"yes"})")) << unreadable;
    }
    void otherBodiesChangeNothing()
    {
        QFETCH(QVariant, body);
        QFETCH(QString, line);
        StoreVM& store = StoreVM::shared();
        store.setTyping(true);
        const StompBody stompBody = body.typeId() == QMetaType::QByteArray ? StompBody(body.toByteArray())
                                                                            : StompBody(body.toString());
        m_delegate->decodeAssistantMessage(stompBody);
        QCoreApplication::processEvents();
        QCOMPARE(m_lines, line.isEmpty() ? QStringList() : QStringList{line});
        QVERIFY(store.typing());

        // A good message after it: had the first one been taken, it would come first.
        m_delegate->decodeAssistantMessage(wrapped(R"({"message":"good"})"));
        QTRY_COMPARE(messageTexts(), QStringList{"good"});
    }

    // "stop" while the session is still coming up leaves it alone; it completes and, with
    // nobody signed in any more, subscribes to nothing.
    void stopWhileConnecting()
    {
        m_broker->answerConnect = false;
        signIn();
        QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
        StompClient& client = m_delegate->stomp();
        QCOMPARE(client.status(), StompConnectionStatus::socketConnected);

        StoreVM::shared().setUser(std::nullopt); // posts "stop"
        QCoreApplication::processEvents();
        QCOMPARE(client.status(), StompConnectionStatus::socketConnected);
        m_broker->sendText(FakeStompBroker::frameText("CONNECTED", {{"version", "1.2"}}));
        QTRY_COMPARE(client.status(), StompConnectionStatus::fullyConnected);
        // A frame sent after the session came up: once the broker has it, a SUBSCRIBE would
        // have arrived before it.
        client.send(QStringLiteral("/probe"), QStringLiteral("x"));
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "SEND"}));
        QCOMPARE(m_broker->connectionCount(), 1);
    }

    // Signed in, the channel comes back by itself after every end it did not ask for: it
    // subscribes again, and the header's status follows the real connection.
    void comesBackAfterEveryEndItDidNotAskFor_data()
    {
        using End = std::function<void(FakeStompBroker&)>;
        QTest::addColumn<End>("end");
        QTest::newRow("closing handshake") << End([](FakeStompBroker& b) { b.closeClient(); });
        QTest::newRow("dropped connection") << End([](FakeStompBroker& b) { b.dropClient(); });
        QTest::newRow("ERROR frame") << End([](FakeStompBroker& b) { b.sendError(QStringLiteral("Session closed.")); });
        QTest::newRow("idle close") << End([](FakeStompBroker& b) { b.closeWhenIdle(200); });
    }
    void comesBackAfterEveryEndItDidNotAskFor()
    {
        using End = std::function<void(FakeStompBroker&)>;
        QFETCH(End, end);
        QVERIFY(subscribed());
        QTRY_VERIFY(ChatChannelStatus::shared().online());
        m_broker->clearFrames();
        end(*m_broker);
        QTRY_VERIFY(!ChatChannelStatus::shared().online());
        m_broker->closeWhenIdle(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_broker->connectionCount() == 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_broker->commands().mid(m_broker->commands().size() - 2) == (QStringList{"CONNECT", "SUBSCRIBE"}), 10000);
        QCOMPARE(m_broker->frames().last().headers.value("destination"), kTopic);
        QTRY_VERIFY(ChatChannelStatus::shared().online());
    }

    // Signed out while the channel waits to reconnect: it stays down.
    void signOutEndsTheReconnecting()
    {
        QVERIFY(subscribed());
        const quint16 port = m_broker->port();
        m_broker->stopListening();
        m_broker->dropClient();
        QTRY_VERIFY(m_delegate->stomp().isReconnectScheduled());
        StoreVM::shared().setUser(std::nullopt); // posts "stop"
        QVERIFY(m_broker->listen(port));
        QTest::qWait(4000); // past the next retry
        QCOMPARE(m_broker->connectionCount(), 1);
        QVERIFY(!m_delegate->stomp().isReconnectScheduled());
    }

    // Every message is acknowledged; one the broker holds while the channel is down arrives
    // after the reconnect, and a message that comes again (same service id) is shown once.
    void messagesAreAcknowledgedAndShownOnce()
    {
        m_broker->requireAck = true;
        QVERIFY(subscribed());
        m_broker->sendMessage(kTopic, wrapped(R"({"id":"m-1","message":"first"})"));
        QTRY_COMPARE(messageTexts(), QStringList{"first"});
        QTRY_COMPARE(m_broker->unacknowledgedCount(), 0);
        QCOMPARE(m_broker->frames().last().command, "ACK");
        QVERIFY(m_broker->frames().last().headers.contains("id"));

        const quint16 port = m_broker->port();
        m_broker->stopListening();
        m_broker->dropClient();
        QTRY_VERIFY(!ChatChannelStatus::shared().online());
        m_broker->sendMessage(kTopic, wrapped(R"({"id":"m-2","message":"while down"})"));
        QCOMPARE(m_broker->unacknowledgedCount(), 1);
        QVERIFY(m_broker->listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(messageTexts(), (QStringList{"first", "while down"}), 15000);
        QTRY_COMPARE(m_broker->unacknowledgedCount(), 0);

        // The same message delivered again.
        m_broker->sendMessage(kTopic, wrapped(R"({"id":"m-2","message":"while down"})"), {{"redelivered", "true"}});
        m_broker->sendMessage(kTopic, wrapped(R"({"id":"m-3","message":"next"})"));
        QTRY_COMPARE(messageTexts(), (QStringList{"first", "while down", "next"}));
        QTest::qWait(AppDelegate::insertDelayMs + 200);
        QCOMPARE(messageTexts(), (QStringList{"first", "while down", "next"}));
    }

    // Only the subscribed topic speaks for the assistant.
    void messagesOnOtherDestinationsAreDropped()
    {
        QVERIFY(subscribed());
        StoreVM::shared().setTyping(true);
        m_broker->sendMessage(QStringLiteral("/topic/assistant-chat/new-message/someone-else"), wrapped(R"({"message":"not yours"})"));
        m_broker->sendMessage(kTopic, wrapped(R"({"message":"yours"})"));
        QTRY_COMPARE(messageTexts(), QStringList{"yours"});
        QVERIFY(m_lines.contains(QStringLiteral("Chat: a message on another destination was dropped")));
    }

    // Each STOMP-level connect subscribes again; a session that is up is dropped by "stop".
    void everySessionSubscribes()
    {
        QVERIFY(subscribed());
        StoreVM::shared().setUser(std::nullopt);
        QTRY_COMPARE(m_delegate->stomp().status(), StompConnectionStatus::socketDisconnected);
        m_broker->clearFrames();
        signIn();
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE"}));
        QCOMPARE(m_broker->frames().at(1).headers.value("destination"), kTopic);
        QCOMPARE(m_broker->connectionCount(), 2);
    }

    // The channel runs only while a token is held: a user record alone (remembered from an
    // earlier sign-in) starts nothing, and the token's going stops the session at once, before
    // the record goes.
    void channelRunsOnlyWithAToken()
    {
        UserDTO remembered;
        remembered.id = QStringLiteral("User-AbC-1");
        StoreVM::shared().setUser(remembered); // posts "run"
        QTest::qWait(300);
        QCOMPARE(m_broker->connectionCount(), 0);

        QVERIFY(subscribed());
        StoreVM::shared().setAccessToken(QString());
        QTRY_COMPARE(m_delegate->stomp().status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(StoreVM::shared().user());
        QVERIFY(!ChatChannelStatus::shared().online());
        QVERIFY(!m_delegate->stomp().isReconnectScheduled());
    }

    // Another account signs in while the channel is up: the session leaves the old topic and
    // subscribes to the new one, the old account's chat goes at once, and only the new
    // account's history and pushes show. What was on its way for the old account (a history
    // reply, a push waiting to join, a push still arriving on the old topic) never lands.
    void anotherAccountTakesOverTheChannel()
    {
        m_broker->requireAck = true;
        serveHistory(historyPage({"a-history"}));
        QVERIFY(subscribed());
        StoreVM& store = StoreVM::shared();
        QTRY_COMPARE(messageTexts(), QStringList{"a-history"});
        // The sign-in asks for the history three times (the new token's account data, the new
        // record, the subscription): all asked, and so served, before the replies below are set.
        QTRY_COMPARE(m_service.requests("GET", kHistory).size(), 3);

        // A reload for the old account whose reply comes late, and a push for it that is
        // waiting to join the chat.
        constexpr int lateMs = 1500;
        m_service.setReplies("GET", kHistory, {historyPage({"a-late"}, lateMs), historyPage({"b-2", "b-1"})});
        const qsizetype asked = m_service.requests("GET", kHistory).size();
        ApiService::shared().getAssistantMessages();
        QTRY_COMPARE(m_service.requests("GET", kHistory).size(), asked + 1);
        store.setTyping(true);
        m_broker->sendMessage(kTopic, wrapped(R"({"id":"a-push","message":"a-push"})"));
        QTRY_VERIFY(!store.typing());
        QTRY_COMPARE(m_broker->unacknowledgedCount(), 0);
        m_broker->clearFrames();

        store.setTyping(true);
        signIn(QStringLiteral("USER-xyz-2"), QStringLiteral("token-2"));
        QVERIFY(store.messages().isEmpty());
        QVERIFY(!store.typing());
        QTRY_COMPARE(frameDestinations("UNSUBSCRIBE"), QStringList{kTopic});
        QTRY_COMPARE(frameDestinations("SUBSCRIBE"), QStringList{kOtherTopic});
        QCOMPARE(m_broker->commands().mid(0, 2), (QStringList{"UNSUBSCRIBE", "SUBSCRIBE"}));
        QTRY_COMPARE(messageTexts(), (QStringList{"b-1", "b-2"}));
        const auto asB = m_service.requests("GET", kHistory).last();
        QCOMPARE(asB.header("Authorization"), QByteArray("Bearer token-2"));

        m_broker->sendMessage(kTopic, wrapped(R"({"id":"a-after","message":"a-after"})"));
        m_broker->sendMessage(kOtherTopic, wrapped(R"({"id":"b-push","message":"b-push"})"));
        QTRY_COMPARE(messageTexts(), (QStringList{"b-1", "b-2", "b-push"}));
        QVERIFY(m_lines.contains(QStringLiteral("Chat: a message on another destination was dropped")));
        QTRY_COMPARE(m_broker->unacknowledgedCount(), 0);
        QVERIFY(ChatChannelStatus::shared().online());
        QCOMPARE(m_broker->connectionCount(), 1);

        // Past the old account's late history and its waiting push: neither joined.
        QTest::qWait(lateMs);
        QCOMPARE(messageTexts(), (QStringList{"b-1", "b-2", "b-push"}));
    }

    // A new token while the record of the account before is still held: left behind by a
    // session that ended (a quit right after a logout, a stale token), or of a session whose
    // channel is still up. Until the new token's own record arrives (here its user request
    // is not answered) the channel subscribes to no topic, leaves the old one, and nothing
    // pushed for the old account shows, also when the new user sends a message ("run").
    // Then it follows the new account alone.
    void newTokenFollowsOnlyItsOwnRecord_data()
    {
        QTest::addColumn<bool>("oldSessionUp");
        QTest::newRow("record left behind") << false;
        QTest::newRow("old session up") << true;
    }
    void newTokenFollowsOnlyItsOwnRecord()
    {
        QFETCH(bool, oldSessionUp);
        StoreVM& store = StoreVM::shared();
        serveHistory(historyPage({"a-history"}));
        if (oldSessionUp) {
            QVERIFY(subscribed());
            QTRY_COMPARE(messageTexts(), QStringList{"a-history"});
            QTRY_COMPARE(m_service.requests("GET", kHistory).size(), 3); // all of A's served
        } else {
            UserDTO remembered;
            remembered.id = QStringLiteral("User-AbC-1");
            store.setUser(remembered);
        }
        m_service.setReply("GET", kHistory, historyPage({"b-history"}));
        m_broker->clearFrames();

        store.setAccessToken(QStringLiteral("token-2"));
        NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});
        if (oldSessionUp) {
            m_broker->sendMessage(kTopic, wrapped(R"({"id":"a-push","message":"a-push"})"));
            QTRY_COMPARE(frameDestinations("UNSUBSCRIBE"), QStringList{kTopic});
            QTRY_VERIFY(m_lines.contains(QStringLiteral("Chat: a message on another destination was dropped"))
                        || messageTexts().contains(QStringLiteral("a-push")));
            QVERIFY(!ChatChannelStatus::shared().online());
        } else {
            // Nothing is to come: a bounded wait for a subscription that must not happen.
            QVERIFY(!QTest::qWaitFor([this] { return !frameDestinations("SUBSCRIBE").isEmpty(); }, 1000));
        }
        QCOMPARE(frameDestinations("SUBSCRIBE"), QStringList());
        QVERIFY(!messageTexts().contains(QStringLiteral("a-push")));
        QVERIFY(!messageTexts().contains(QStringLiteral("a-history")));

        UserDTO newAccount;
        newAccount.id = QStringLiteral("USER-xyz-2");
        store.setUser(newAccount); // the new token's own record
        QTRY_COMPARE(frameDestinations("SUBSCRIBE"), QStringList{kOtherTopic});
        QTRY_VERIFY(ChatChannelStatus::shared().online());
        m_broker->sendMessage(kTopic, wrapped(R"({"id":"a-after","message":"a-after"})"));
        m_broker->sendMessage(kOtherTopic, wrapped(R"({"id":"b-push","message":"b-push"})"));
        QTRY_COMPARE(messageTexts(), (QStringList{"b-history", "b-push"}));
        QCOMPARE(m_broker->connectionCount(), 1);
    }

    // A session that came up while nobody was signed in any more (a stale session signed out
    // while the channel was still connecting) subscribes to nothing; the next sign-in,
    // another account's, subscribes it to that account's topic and gives it back its
    // reconnection.
    void sessionLeftSignedOutServesTheNextSignIn()
    {
        m_broker->answerConnect = false;
        serveHistory(historyPage({"b-history"}));
        signIn();
        QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
        StoreVM::shared().logout();
        QTRY_VERIFY(!StoreVM::shared().user());
        m_broker->sendText(FakeStompBroker::frameText("CONNECTED", {{"version", "1.2"}}));
        StompClient& client = m_delegate->stomp();
        QTRY_COMPARE(client.status(), StompConnectionStatus::fullyConnected);
        QVERIFY(!client.autoReconnect());

        signIn(QStringLiteral("USER-xyz-2"), QStringLiteral("token-2"));
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE"}));
        QCOMPARE(frameDestinations("SUBSCRIBE"), QStringList{kOtherTopic});
        QTRY_VERIFY(ChatChannelStatus::shared().online());
        QVERIFY(client.autoReconnect());
        QTRY_COMPARE(messageTexts(), QStringList{"b-history"});
        m_broker->sendMessage(kOtherTopic, wrapped(R"({"message":"b-push"})"));
        QTRY_COMPARE(messageTexts(), (QStringList{"b-history", "b-push"}));
        QCOMPARE(m_broker->connectionCount(), 1);
    }
};

QTEST_MAIN(tst_ChatChannel)
#include "tst_ChatChannel.moc"
