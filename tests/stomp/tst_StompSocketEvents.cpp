/*
 * Drives a StompClient that is already fully connected to a FakeStompBroker with single socket
 * events and checks what each one causes. init builds a fresh broker, log capture and client for
 * every test, then clears the recorded calls and log lines so that only the test's own effects
 * remain. events is table-driven over one row per event. The later slots follow an event into what
 * comes after it: a second CONNECT, a suggested reconnect, frame processing, and a client without
 * a delegate.
 */
#include "StompTestKit.h"

#include "platform/NetworkReachability.h"
#include "support/FakeStompBroker.h"

#include <QTest>

// Registers StompSocketEvent with the meta-type system so that QTest can store it in a data
// column.
Q_DECLARE_METATYPE(StompSocketEvent)

// What each event of the socket does to a fully connected client: its status, its log line,
// the delegate call and what follows.
class tst_StompSocketEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeStompBroker> m_broker;
    std::unique_ptr<LogCapture> m_log;
    RecordingDelegate m_delegate;
    std::unique_ptr<StompClient> m_client;

    // Builds a client on the broker's URL with logging on, so LogCapture receives its lines. It
    // then waits up to ten seconds for the full STOMP handshake, with automatic reconnection off.
    bool connectFully()
    {
        m_client = std::make_unique<StompClient>(m_broker->url());
        m_client->setEnableLogging(true);
        m_client->setDelegate(&m_delegate);
        m_client->connect("1.1,1.2", false, 5);
        return QTest::qWaitFor([&] { return m_client->isConnected(); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every client in this class gets a ManualNetworkReachability from this factory.
        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
    }

    void init()
    {
        m_broker = std::make_unique<FakeStompBroker>();
        QVERIFY(m_broker->listen());
        m_log = std::make_unique<LogCapture>();
        // Assigning a fresh delegate drops the calls recorded by the previous test before the new
        // client is attached.
        m_delegate = RecordingDelegate();
        QVERIFY(connectFully());
        // Clears the handshake's own delegate calls and log lines, leaving only what the test
        // itself causes.
        m_delegate.calls.clear();
        m_log->clear();
    }

    void cleanup()
    {
        // The client is destroyed first, while the broker it talks to still exists, and the log
        // capture last.
        m_client.reset();
        m_broker.reset();
        m_log.reset();
    }

    void events_data()
    {
        QTest::addColumn<StompSocketEvent>("event");
        QTest::addColumn<bool>("autoReconnect");
        // A status of -1 means the client must still be fullyConnected; any other value is a
        // StompConnectionStatus cast to int.
        QTest::addColumn<int>("status"); // -1: unchanged (fullyConnected)
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("reconnectScheduled");
        const int unchanged = -1;
        const int disconnected = int(StompConnectionStatus::socketDisconnected);
        const QString info = "INFO";

        // A connected event moves a fully connected client back to socketConnected and reports the
        // socket endpoint to the delegate.
        QTest::newRow("connected") << StompSocketEvent::connected({{"server", "x"}}) << false
                                   << int(StompConnectionStatus::socketConnected) << "Socket: connected: {server: x}"
                                   << info << QStringList{"connect toSocketEndpoint"} << false;
        // A close the client did not ask for brings it back, like an error.
        QTest::newRow("disconnected") << StompSocketEvent::disconnected("bye", 1001) << true << disconnected
                                      << "Socket: Disconnected: bye with code: 1001" << info
                                      << QStringList{"disconnect fromSocket"} << true;
        QTest::newRow("disconnected, not reconnecting") << StompSocketEvent::disconnected("bye", 1001) << false << disconnected
                                                        << "Socket: Disconnected: bye with code: 1001" << info
                                                        << QStringList{"disconnect fromSocket"} << false;
        // Binary data is only logged with its length; the status does not change and no delegate
        // call follows.
        QTest::newRow("binary") << StompSocketEvent::binaryMessage("12345") << true << unchanged
                                << "Socket: Received data: 5" << info << QStringList{} << false;
        QTest::newRow("pong") << StompSocketEvent::pong(QByteArray("abc")) << false << unchanged
                              << "Socket: Pong data with length 3" << info << QStringList{} << false;
        // Absent ping or pong data is logged as nil instead of a length.
        QTest::newRow("pong without data") << StompSocketEvent::pong(std::nullopt) << false << unchanged
                                           << "Socket: Pong data with length nil" << info << QStringList{} << false;
        QTest::newRow("ping") << StompSocketEvent::ping(QByteArray("ab")) << false << unchanged
                              << "Socket: Ping data with length 2" << info << QStringList{} << false;
        // A failure is logged at SOCKET ERROR level, and the delegate's full field shows whether a
        // description came with it. A reconnect is scheduled only when autoReconnect is on.
        QTest::newRow("error") << StompSocketEvent::failure("boom") << false << disconnected << "Socket: Error: boom"
                               << "SOCKET ERROR" << QStringList{"error Socket Error full:yes receipt:none fromSocket"}
                               << false;
        QTest::newRow("error, reconnecting") << StompSocketEvent::failure(std::nullopt) << true << disconnected
                                             << "Socket: Error: nil" << "SOCKET ERROR"
                                             << QStringList{"error Socket Error full:none receipt:none fromSocket"}
                                             << true;
        // Viability and reconnect-suggested events with false only reach the log and the delegate
        // and leave the status alone.
        QTest::newRow("viable") << StompSocketEvent::viabilityChanged(true) << true << unchanged
                                << "Socket: Viability changed: true" << info
                                << QStringList{"socketEvent viabilityChangedTotrue / Socket viability changed"} << false;
        QTest::newRow("not viable") << StompSocketEvent::viabilityChanged(false) << true << unchanged
                                    << "Socket: Viability changed: false" << info
                                    << QStringList{"socketEvent viabilityChangedTofalse / Socket viability changed"}
                                    << false;
        QTest::newRow("reconnect not suggested")
            << StompSocketEvent::reconnectSuggested(false) << true << unchanged << "Socket: Reconnect suggested: false"
            << info << QStringList{"socketEvent reconnectSuggested / Socket Reconnect suggested"} << false;
        // Cancelled disconnects the client like an error but reports a socketEvent call instead of
        // an error call.
        QTest::newRow("cancelled") << StompSocketEvent::cancelled() << false << disconnected << "Socket: Cancelled"
                                   << info << QStringList{"socketEvent cancelled / Socket cancelled"} << false;
        QTest::newRow("cancelled, reconnecting")
            << StompSocketEvent::cancelled() << true << disconnected << "Socket: Cancelled" << info
            << QStringList{"socketEvent cancelled / Socket cancelled"} << true;
    }
    void events()
    {
        QFETCH(StompSocketEvent, event);
        QFETCH(bool, autoReconnect);
        QFETCH(int, status);
        QFETCH(QString, log);
        QFETCH(QString, level);
        QFETCH(QStringList, calls);
        QFETCH(bool, reconnectScheduled);
        // autoReconnect is set per row, and automatic ping is switched on so that the last check
        // can see which event turns it off.
        m_client->setAutoReconnect(autoReconnect);
        m_client->enableAutoPing(30);

        // The event is handled by a direct call, and all the checks below follow at once without
        // waiting.
        m_client->handleSocketEvent(event);

        QCOMPARE(int(m_client->status()), status < 0 ? int(StompConnectionStatus::fullyConnected) : status);
        QVERIFY(!m_log->messages.isEmpty());
        // Only the first log line and its level are compared.
        QCOMPARE(m_log->messages.first(), log);
        QCOMPARE(m_log->levels.first(), level);
        QCOMPARE(m_delegate.calls, calls);
        QCOMPARE(m_client->isReconnectScheduled(), reconnectScheduled);
        // Reachability must be notifying exactly while a reconnect is scheduled.
        QCOMPARE(m_client->reachability()->isNotifying(), reconnectScheduled);
        // Only the disconnected event stops the automatic ping.
        QCOMPARE(m_client->autoPingEnabled(), event.kind != StompSocketEvent::Kind::disconnected);
    }

    // A failure with autoReconnect on schedules a reconnect. A connected event then cancels it,
    // and the client sends CONNECT again on the socket it already has, so the broker sees two
    // CONNECT frames in all.
    void connectedSendsConnectAndStopsReconnecting()
    {
        m_client->setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::failure("boom"));
        QVERIFY(m_client->isReconnectScheduled());
        m_client->handleSocketEvent(StompSocketEvent::connected());
        QVERIFY(!m_client->isReconnectScheduled());
        QVERIFY(!m_client->reachability()->isNotifying());
        // CONNECT follows the delegate call, on the still open socket.
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "CONNECT"}));
        QTRY_VERIFY(m_client->isConnected());
    }

    // A reconnect suggested as true starts connecting at once, switches autoReconnect off and
    // opens a second connection to the broker.
    void suggestedReconnectConnectsWithoutAutoReconnect()
    {
        m_client->setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::reconnectSuggested(true));
        QCOMPARE(m_log->messages.first(), "Socket: Reconnect suggested: true");
        QCOMPARE(m_delegate.calls, QStringList{"socketEvent reconnectSuggested / Socket Reconnect suggested"});
        QCOMPARE(m_client->status(), StompConnectionStatus::connecting);
        QVERIFY(!m_client->autoReconnect());
        QTRY_VERIFY(m_client->isConnected());
        QCOMPARE(m_broker->connectionCount(), 2);
    }

    // A text message goes to frame processing, so a RECEIPT frame logs its id and reaches the
    // delegate as a receipt call.
    void textGoesToFrameProcessing()
    {
        m_client->handleSocketEvent(
            StompSocketEvent::textMessage(FakeStompBroker::frameText("RECEIPT", {{"receipt-id", "r"}})));
        QCOMPARE(m_log->messages, (QStringList{"Socket: Received text", "Receipt received: r"}));
        QCOMPARE(m_delegate.calls, QStringList{"receipt r"});
    }

    // With the delegate removed, status changes, reconnect scheduling and frame handling still
    // run, and no calls are recorded.
    void withoutDelegateTheRestGoesOn()
    {
        m_client->setDelegate(nullptr);
        m_client->setAutoReconnect(true);
        m_client->handleSocketEvent(StompSocketEvent::failure("boom"));
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(m_client->isReconnectScheduled());
        m_client->handleSocketEvent(StompSocketEvent::connected());
        QVERIFY(!m_client->isReconnectScheduled());
        // processFrame takes frame text directly, without the socket, and this CONNECTED frame
        // completes the handshake.
        m_client->processFrame(FakeStompBroker::frameText("CONNECTED", {}));
        QVERIFY(m_client->isConnected());
        // The MESSAGE frame is processed with no delegate to receive it.
        m_client->processFrame(FakeStompBroker::frameText("MESSAGE", {}, "x"));
        m_client->processFrame(FakeStompBroker::frameText("ERROR", {{"message", "m"}}));
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected); // an ERROR ends the session
        QVERIFY(m_delegate.calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_StompSocketEvents)
#include "tst_StompSocketEvents.moc"
