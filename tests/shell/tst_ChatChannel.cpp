#include "FakeStatusItem.h"
#include "support/FakeStompBroker.h"

#include "platform/ConsoleLog.h"
#include "platform/NetworkReachability.h"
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

// The chat channel of the app delegate against a broker that ends its frames with "\0\n":
// the subscription to the signed-in user's topic, the pushed assistant messages, and what
// happens to bodies that are not such messages.
class tst_ChatChannel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<FakeStompBroker> m_broker;
    std::unique_ptr<AppDelegate> m_delegate;
    QStringList m_lines;

    static inline const QString kTopic = QStringLiteral("/topic/assistant-chat/new-message/user-abc-1");

    static void signIn()
    {
        UserDTO user;
        user.id = QStringLiteral("User-AbC-1");
        StoreVM::shared().setUser(user); // posts "run"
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
    }

    void init()
    {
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
};

QTEST_MAIN(tst_ChatChannel)
#include "tst_ChatChannel.moc"
