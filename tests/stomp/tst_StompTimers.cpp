/*
 * Tests the STOMP client's reconnect timer and its automatic ping against a FakeStompBroker on the
 * local machine. Every client gets a ManualNetworkReachability, through the factory that
 * initTestCase installs once. Each test starts from a fresh broker, log capture and delegate. The
 * tests measure timing from LogCapture timestamps of exact log lines and from the broker's record
 * of commands and connections. client() builds a new client each time it is called, while
 * connectFully() reuses the current one, so a client's state carries over from one socket to the
 * next.
 */
#include "StompTestKit.h"

#include "platform/NetworkReachability.h"
#include "support/FakeStompBroker.h"

#include <QSignalSpy>
#include <QTest>

// The client's two timers: reconnecting every 3 s after a failure while the network is
// reachable, and the automatic ping after a period without outgoing frames.
class tst_StompTimers : public QObject
{
    Q_OBJECT

    static constexpr int reconnectMs = 3000;
    // The line a reconnect tick logs when the monitor reports no network; counting it counts
    // ticks.
    const QString notReachable = QStringLiteral("Network is not reachable. Ignore connecting!");
    const QString pingSent = QStringLiteral("Stomp: Ping sent!");

    std::unique_ptr<FakeStompBroker> m_broker;
    std::unique_ptr<LogCapture> m_log;
    RecordingDelegate m_delegate;
    std::unique_ptr<StompClient> m_client;

    // Replaces any earlier client; logging must be on or LogCapture sees none of the client's
    // lines.
    StompClient& client()
    {
        m_client = std::make_unique<StompClient>(m_broker->url());
        m_client->setEnableLogging(true);
        m_client->setDelegate(&m_delegate);
        return *m_client;
    }
    // The cast holds only because the factory set in initTestCase makes every monitor a
    // ManualNetworkReachability; m_client must already exist.
    ManualNetworkReachability& monitor() { return *static_cast<ManualNetworkReachability*>(m_client->reachability()); }

    // Keeps an existing client so that settings such as the ping interval survive a reconnect;
    // waits up to 10 s for the STOMP session.
    bool connectFully(bool autoReconnect)
    {
        if (!m_client)
            client();
        m_client->connect("1.1,1.2", autoReconnect, 5);
        return QTest::qWaitFor([&] { return m_client->isConnected(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before any client exists, for the whole run.
        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
    }

    void init()
    {
        m_broker = std::make_unique<FakeStompBroker>();
        QVERIFY(m_broker->listen());
        m_log = std::make_unique<LogCapture>();
        // A new recorder, so that calls from an earlier test do not show up in this one.
        m_delegate = RecordingDelegate();
    }

    void cleanup()
    {
        // The client goes first, so that its timers and socket are gone before the broker they
        // talk to.
        m_client.reset();
        m_broker.reset();
        m_log.reset();
    }

    // The broker goes away; the client retries every 3 s until it is back.
    void reconnectsEveryThreeSecondsWhileReachable()
    {
        QVERIFY(connectFully(true));
        // Saved so that the broker can come back on the same address that the client's URL names.
        const quint16 port = m_broker->port();
        // Listening stops before the drop, so every retry is refused instead of accepted.
        m_broker->stopListening();
        m_broker->dropClient();
        const QString failed = QStringLiteral("Socket: Error: Connection refused");
        // Two refused attempts means two timer ticks after the drop.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(failed) == 2, 15000);
        QVERIFY(m_client->isReconnectScheduled());
        const qint64 dropped = m_log->timeOf("Socket: Error: The remote host closed the connection");
        QVERIFY(dropped >= 0);
        const qint64 first = m_log->timeOf(failed, 0);
        const qint64 second = m_log->timeOf(failed, 1);
        // Each gap must lie in [2700, 5000) ms: 300 ms of slack below the 3 s period for timer and
        // timestamp jitter, 2 s above it.
        QVERIFY2(first - dropped >= reconnectMs - 300 && first - dropped < reconnectMs + 2000,
                 qPrintable(QString::number(first - dropped)));
        QVERIFY2(second - first >= reconnectMs - 300 && second - first < reconnectMs + 2000,
                 qPrintable(QString::number(second - first)));

        QVERIFY(m_broker->listen(port));
        QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), 10000);
        QVERIFY(!m_client->isReconnectScheduled());
        // Once connected, the client no longer watches reachability.
        QVERIFY(!m_client->reachability()->isNotifying());
        // The first session plus the one retry that succeeded; refused attempts never reach the
        // broker.
        QCOMPARE(m_broker->commands(), (QStringList{"CONNECT", "CONNECT"}));
        QVERIFY(m_client->autoReconnect());
    }

    // While the network is unreachable each tick only logs; the next reachable tick connects.
    void silentWhileUnreachable()
    {
        client();
        // Set before the failure, so the monitor's first verdict is "not reachable".
        monitor().setReachable(false);
        m_client->setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::failure("down"));
        QVERIFY(m_log->contains("Network IS NOT reachable"));
        QVERIFY(!m_client->hostIsReachabile());
        // Two ticks, each of which only logs while the network is down.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(notReachable) == 2, 10000);
        QCOMPARE(m_broker->connectionCount(), 0);
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);

        monitor().setReachable(true);
        QVERIFY(m_log->contains("Network IS reachable"));
        QVERIFY(m_client->hostIsReachabile());
        QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), 10000);
        QCOMPARE(m_broker->connectionCount(), 1);
        // Still 2: after the network is back, no tick logs the refusal again.
        QCOMPARE(m_log->count(notReachable), 2);
    }

    // A second failure replaces the timer: one tick every 3 s, counted from the last failure.
    void oneTimerAfterTwoFailedAttempts()
    {
        client();
        monitor().setReachable(false);
        m_client->setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::failure("first"));
        QTest::qWait(1000);
        // The reference is the second failure. If the first timer were still running, its tick
        // would come at about 3000 ms, only about 2000 ms after this point, and the check below
        // would fail.
        const qint64 secondFailure = m_log->now();
        m_client->handleSocketEvent(StompSocketEvent::failure("second"));
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(notReachable) == 2, 10000);
        const qint64 first = m_log->timeOf(notReachable, 0);
        const qint64 second = m_log->timeOf(notReachable, 1);
        QVERIFY2(first - secondFailure >= reconnectMs - 300, qPrintable(QString::number(first - secondFailure)));
        QVERIFY2(second - first >= reconnectMs - 300, qPrintable(QString::number(second - first)));
    }

    void disconnectStopsReconnecting()
    {
        client().setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::failure("down"));
        QVERIFY(m_client->isReconnectScheduled());
        QVERIFY(m_client->reachability()->isNotifying());
        // disconnect(true) both cancels the pending reconnect and stops the monitor.
        m_client->disconnect(true);
        QVERIFY(!m_client->isReconnectScheduled());
        QVERIFY(!m_client->reachability()->isNotifying());
    }

    // A monitor that cannot start leaves the last verdict and the timer still runs.
    void monitorThatCannotStart()
    {
        client();
        // Set before the failure, so starting the monitor fails.
        monitor().failToStart = true;
        monitor().setReachable(false);
        m_client->setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::failure("down"));
        QVERIFY(m_client->isReconnectScheduled());
        // The monitor never started, so setReachable(false) did not change the verdict; the tick
        // connects and never logs notReachable.
        QVERIFY(m_client->hostIsReachabile());
        QCOMPARE(m_broker->connectionCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), 10000);
        QVERIFY(!m_log->contains(notReachable));
    }

    void pingsWhileIdle()
    {
        QVERIFY(connectFully(false));
        // The interval is in seconds: 0.2 means a ping every 200 ms.
        m_client->enableAutoPing(0.2);
        QVERIFY(m_client->autoPingEnabled());
        QCOMPARE(m_client->pingInterval(), 0.2);
        QTRY_VERIFY(m_log->count(pingSent) >= 2);
        // The automatic ping carries no payload, so the pong's length is 0.
        QTRY_VERIFY(m_log->contains("Socket: Pong data with length 0"));
        QCOMPARE(m_broker->commands(), QStringList{"CONNECT"}); // pings are no STOMP frames
    }

    // Every frame sent re-arms the ping timer; frames received do not.
    void outgoingFramesPostponeThePing()
    {
        QVERIFY(connectFully(false));
        // 1.2 s is four times the 300 ms send period, so a ping never comes due while the sender
        // runs.
        m_client->enableAutoPing(1.2);
        QTimer sender;
        QObject::connect(&sender, &QTimer::timeout, m_client.get(), [this] { m_client->send("/q", "tick"); });
        sender.start(300);
        // Ten sends take about 3 s, more than two ping periods with no ping.
        QTRY_VERIFY_WITH_TIMEOUT(m_broker->commands().count("SEND") >= 10, 10000);
        QCOMPARE(m_log->count(pingSent), 0);

        sender.stop();
        const qint64 quiet = m_log->now();
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(pingSent) == 1, 10000);
        // The last send was at most 300 ms before quiet, so the ping comes at least 1200 − 300 =
        // 900 ms after it; 600 leaves slack.
        QVERIFY(m_log->timeOf(pingSent) - quiet >= 600);

        // Incoming messages every 0.3 s do not hold the ping back.
        QTimer pusher;
        QObject::connect(&pusher, &QTimer::timeout, m_broker.get(), [this] { m_broker->sendMessage("/q", "in"); });
        pusher.start(300);
        // With only incoming frames, the ping keeps its period: two more follow the first.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(pingSent) == 3, 10000);
    }

    void pingWithoutSocket()
    {
        // The client never connected, so each tick logs that it cannot ping, and auto-ping stays
        // enabled.
        client().enableAutoPing(0.1);
        const QString unable = QStringLiteral("Stomp: Unable to send `ping`. Socket is not connected!");
        QTRY_VERIFY(m_log->count(unable) >= 3);
        QVERIFY(m_client->autoPingEnabled());
    }

    // A socket that ends pauses the automatic ping; the next socket that opens gets it back,
    // unless the user switched it off.
    void autoPingComesBackWithTheNextSocket_data()
    {
        // "end" picks how the first socket ends; "off" falls through to closeClient after
        // disabling the ping.
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("pingsAfter");
        QTest::newRow("closed by the broker") << "close" << true;
        QTest::newRow("dropped by the broker") << "drop" << true;
        QTest::newRow("forced disconnect") << "force" << true;
        QTest::newRow("switched off, then closed") << "off" << false;
    }
    void autoPingComesBackWithTheNextSocket()
    {
        QFETCH(QString, end);
        QFETCH(bool, pingsAfter);
        QVERIFY(connectFully(false));
        m_client->enableAutoPing(0.2);
        if (end == "off")
            m_client->disableAutoPing();
        if (end == "drop")
            m_broker->dropClient();
        else if (end == "force")
            m_client->disconnect(true);
        else
            m_broker->closeClient();
        QTRY_COMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        // In every row the ended socket leaves auto-ping reading as off.
        QVERIFY(!m_client->autoPingEnabled());

        QVERIFY(connectFully(false));
        QCOMPARE(m_client->autoPingEnabled(), pingsAfter);
        // The interval is kept even when the user switched the ping off.
        QCOMPARE(m_client->pingInterval(), 0.2);
        // Cleared so that only pings on the new socket count.
        m_log->clear();
        if (pingsAfter) {
            QTRY_VERIFY(m_log->count(pingSent) >= 2);
        } else {
            QTest::qWait(700); // several periods, and no ping
            QCOMPARE(m_log->count(pingSent), 0);
        }
    }

    void explicitPingRunsItsCompletion()
    {
        QVERIFY(connectFully(false));
        bool done = false;
        m_client->ping("hello", [&done] { done = true; });
        QTRY_VERIFY(done);
        // The pong echoes the 5 bytes of "hello".
        QTRY_VERIFY(m_log->contains("Socket: Pong data with length 5"));

        m_client->disconnect(true);
        bool doneAfterClose = false;
        m_client->ping("x", [&doneAfterClose] { doneAfterClose = true; });
        QVERIFY(m_log->contains("Stomp: Unable to send `ping`. Socket is not connected!"));
        // Gives any queued callback time to run; the completion of a ping that could not be sent
        // must not run.
        QTest::qWait(50);
        QVERIFY(!doneAfterClose);
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(tst_StompTimers)
#include "tst_StompTimers.moc"
