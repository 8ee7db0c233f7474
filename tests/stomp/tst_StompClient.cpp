/*
 * Runs a Qt Test suite that drives a StompClient against an in-process fake STOMP broker over
 * WebSockets. It checks the connection states, the frames written on the wire, how received frames
 * reach a recording delegate and the log, and how sessions end and come back. init() gives each
 * test function a fresh broker, log capture and delegate. client() then builds a client aimed at
 * the broker's URL, with logging on and the delegate installed. Because socket work completes in
 * the event loop, most tests reach a status with reach(), act, and then wait with QTRY macros for
 * broker commands, delegate calls or log lines.
 */
#include "StompTestKit.h"

#include "platform/NetworkReachability.h"
#include "support/FakeStompBroker.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// A STOMP session against the fake broker: connecting, the frames and their sending gate,
// what received frames do, disconnecting.
class tst_StompClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeStompBroker> m_broker;
    // Recreated by init() for each test function, so log lines never carry over from an earlier
    // test.
    std::unique_ptr<LogCapture> m_log;
    // Reset by plain assignment in init(), which empties its recorded calls, statuses and hooks
    // between tests.
    RecordingDelegate m_delegate;
    // Owned here and replaced by each call to client(); reach() reuses whatever client is present.
    std::unique_ptr<StompClient> m_client;

    // An empty url falls back to the broker's own URL. The optional headers become the client's
    // connection headers and are added to each CONNECT after accept-version.
    StompClient& client(const std::optional<StompHeaders>& headers = std::nullopt, QUrl url = {})
    {
        // Assigning the new client destroys any earlier one first, together with its socket.
        m_client = std::make_unique<StompClient>(url.isEmpty() ? m_broker->url() : url, headers);
        m_client->setEnableLogging(true);
        m_client->setDelegate(&m_delegate);
        return *m_client;
    }

    // Connects and waits for the given status.
    bool reach(StompConnectionStatus status)
    {
        // Builds a default client only when the test has not configured one through client()
        // beforehand.
        if (!m_client)
            client();
        // Automatic reconnection is off and the opening timeout is 5. The wait polls for up to
        // 10000 ms and returns false on timeout, so callers wrap it in QVERIFY.
        m_client->connect("1.1,1.2", false, 5);
        return QTest::qWaitFor([&] { return m_client->status() == status; }, 10000);
    }

    // A STOMP frame ends with a NUL character; tests use this to build raw frames and the expected
    // logged frame text.
    QString nul() const { return QString(QChar(0)); }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once for the whole run. Every client's reachability object then comes from this
        // factory, so the host counts as reachable without depending on the machine's network.
        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
    }

    void init()
    {
        m_broker = std::make_unique<FakeStompBroker>();
        // A broker that cannot listen fails the test here, before any client is built.
        QVERIFY(m_broker->listen());
        m_log = std::make_unique<LogCapture>();
        m_delegate = RecordingDelegate();
    }

    void cleanup()
    {
        // The client is destroyed first, while the broker it talks to still exists, and the log
        // capture last.
        m_client.reset();
        m_broker.reset();
        m_log.reset();
    }

    void newClient()
    {
        StompClient& c = client();
        // Defaults of a client that has never connected.
        QCOMPARE(c.status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(!c.isConnected());
        QCOMPARE(c.acceptVersion(), "1.1,1.2");
        QCOMPARE(c.pingInterval(), 10.0);
        QVERIFY(c.hostIsReachabile());
        QVERIFY(!c.autoReconnect());
        // Built separately because client() always switches logging on, which would hide the
        // default of off.
        QVERIFY(!StompClient(m_broker->url()).enableLogging());
        QVERIFY(!c.autoPingEnabled());
        QVERIFY(!c.isReconnectScheduled());
        QVERIFY(!c.reachability()->isNotifying());
    }

    void connectSubscribeReceive()
    {
        // Subscribes only when the STOMP layer reports connected (toStomp), not on the socket
        // connect that comes first. The SUBSCRIBE therefore follows the CONNECTED answer.
        m_delegate.onConnectHook = [](StompClient& c, StompConnectType type) {
            if (type == StompConnectType::toStomp)
                c.subscribe("/topic/assistant-chat/new-message/u1", StompAckMode::clientIndividual);
        };
        // Passing true turns on automatic reconnection; the status becomes connecting
        // synchronously, before the event loop runs.
        client().connect("1.1,1.2", true, 5);
        QCOMPARE(m_client->status(), StompConnectionStatus::connecting);
        QVERIFY(m_client->autoReconnect());
        // Both frames having reached the broker means the CONNECTED answer was already processed,
        // so the next status check need not wait.
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE"}));
        QCOMPARE(m_client->status(), StompConnectionStatus::fullyConnected);
        QVERIFY(m_client->isConnected());
        QCOMPARE(m_delegate.calls, (QStringList{"connect toSocketEndpoint", "connect toStomp"}));

        const auto frames = m_broker->frames();
        // With no connection headers, the CONNECT carries only accept-version, and its body is
        // empty.
        QCOMPARE(frames.at(0).headers, (StompHeaders{{"accept-version", "1.1,1.2"}}));
        QCOMPARE(frames.at(0).body, QString());
        // Without an explicit id the subscription id equals the destination, and clientIndividual
        // is written as client-individual.
        QCOMPARE(frames.at(1).headers, (StompHeaders{{"destination", "/topic/assistant-chat/new-message/u1"},
                                                     {"id", "/topic/assistant-chat/new-message/u1"},
                                                     {"ack", "client-individual"}}));

        // The body is a JSON string literal holding escaped JSON. The broker numbers its message
        // ids, so the first message gets message-1.
        m_broker->sendMessage("/topic/assistant-chat/new-message/u1", "\"{\\\"id\\\":5}\"");
        QTRY_COMPARE(m_delegate.calls.size(), 3);
        QCOMPARE(m_delegate.calls.last(),
                 "message text:\"{\\\"id\\\":5}\" id:message-1 dest:/topic/assistant-chat/new-message/u1");
        // The broker sets the subscription header to the subscription id, which here is the
        // destination.
        QCOMPARE(m_delegate.lastHeaders.value("subscription"), "/topic/assistant-chat/new-message/u1");
        QVERIFY(m_log->contains("Stomp: Message received: \"{\\\"id\\\":5}\""));
        QVERIFY(m_log->contains("Socket: Received text"));
    }

    void connectionHeadersJoinConnect()
    {
        // The accept-version passed to connect, "1.2", replaces the default, and the connection
        // headers follow it in the order given.
        client(StompHeaders{{"login", "guest"}, {"heart-beat", "0,0"}}).connect("1.2", false, 5);
        QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
        QCOMPARE(m_broker->frames().first().headers,
                 (StompHeaders{{"accept-version", "1.2"}, {"login", "guest"}, {"heart-beat", "0,0"}}));
        QCOMPARE(m_client->acceptVersion(), "1.2");
    }

    // The password of a CONNECT goes to the broker, never into the log.
    void connectLogHidesThePasscode()
    {
        client(StompHeaders{{"login", "guest"}, {"passcode", "s3cret-pass"}}).connect("1.2", false, 5);
        QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
        QCOMPARE(m_broker->frames().first().headers.value("passcode"), "s3cret-pass");
        // Exactly one Sending line: the CONNECT is logged once, with the login still visible.
        QCOMPARE(m_log->lines.filter("Stomp: Sending...").size(), 1);
        QCOMPARE(m_log->lines.filter("login:guest").size(), 1);
        // Filtering on a substring of the passcode also catches a partial leak, not just the whole
        // value.
        QVERIFY(m_log->lines.filter("s3cret").isEmpty());
    }

    void logLineFormat()
    {
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        // The pattern is anchored, so the whole log line must match: date, time, the StompClient
        // tag, the INFO level, a tab, then the message.
        const QRegularExpression format(QRegularExpression::anchoredPattern(
            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d StompClient \\[INFO\\]:\\t Stomp: Connected"));
        QVERIFY(std::any_of(m_log->lines.cbegin(), m_log->lines.cend(),
                            [&](const QString& l) { return format.match(l).hasMatch(); }));
        QVERIFY(m_log->contains("Socket: connected: {}"));
        // The logged CONNECT is the complete frame: command, header, blank line, the terminating
        // NUL, then a line feed.
        QVERIFY(m_log->contains("Stomp: Sending...\nCONNECT\naccept-version:1.1,1.2\n\n" + nul() + "\n"));

        // Silent with logging off.
        m_log->clear();
        m_client->setEnableLogging(false);
        m_client->subscribe("/t", StompAckMode::auto_);
        // Waiting until the broker holds two commands proves the SUBSCRIBE was actually sent, so
        // the empty log is not just a race.
        QTRY_COMPARE(m_broker->commands().size(), 2);
        QVERIFY(m_log->lines.isEmpty());
    }

    // The gate in each status: what a SUBSCRIBE (and a CONNECT) does.
    void sendingGate_data()
    {
        QTest::addColumn<int>("status");
        // The refusal is the exact, single message logged for the refused SUBSCRIBE.
        QTest::addColumn<QString>("refusal"); // empty: the frame goes out
        QTest::newRow("socketDisconnected")
            << int(StompConnectionStatus::socketDisconnected)
            << "Unable to send frame SUBSCRIBE: Invalid state: socketDisconnected";
        QTest::newRow("connecting") << int(StompConnectionStatus::connecting)
                                    << "Unable to send frame SUBSCRIBE: Invalid state: connecting";
        QTest::newRow("socketConnected") << int(StompConnectionStatus::socketConnected)
                                         << "Unable to send frame SUBSCRIBE: Stomp is not connected!";
        // Only a full STOMP session lets an ordinary frame out.
        QTest::newRow("fullyConnected") << int(StompConnectionStatus::fullyConnected) << QString();
    }
    void sendingGate()
    {
        QFETCH(int, status);
        QFETCH(QString, refusal);
        const auto wanted = StompConnectionStatus(status);
        client();
        // The broker withholds CONNECTED, so the client stops at socketConnected; only the
        // fullyConnected row turns the answer back on.
        m_broker->answerConnect = false;
        switch (wanted) {
        case StompConnectionStatus::socketDisconnected:
            break;
        case StompConnectionStatus::connecting:
            // No wait follows, so subscribe() below runs while the status is still connecting.
            m_client->connect("1.1,1.2", false, 5); // opening completes in the event loop
            break;
        case StompConnectionStatus::socketConnected:
            QVERIFY(reach(wanted));
            // The gate is tested only after the CONNECT has left, so the SUBSCRIBE is the only
            // frame in question.
            QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
            break;
        case StompConnectionStatus::fullyConnected:
            m_broker->answerConnect = true;
            QVERIFY(reach(wanted));
            break;
        }
        QCOMPARE(m_client->status(), wanted);
        m_log->clear();
        m_client->subscribe("/t", StompAckMode::client);
        if (refusal.isEmpty()) {
            QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE"}));
            return;
        }
        // Nothing else is logged: the refusal is the whole effect of the call.
        QCOMPARE(m_log->messages, QStringList{refusal});

        // A refused frame is dropped for good: once the session is up, only new frames go out.
        m_broker->answerConnect = true;
        // In the socketConnected row the socket is already open, so a CONNECTED from the broker
        // alone completes the session.
        if (wanted == StompConnectionStatus::socketConnected)
            m_broker->sendText(FakeStompBroker::frameText("CONNECTED", {}));
        else if (!reach(StompConnectionStatus::fullyConnected))
            QFAIL("no session");
        QTRY_COMPARE(m_client->status(), StompConnectionStatus::fullyConnected);
        // The UNSUBSCRIBE serves as a probe: frames arrive in order, so a queued SUBSCRIBE sent on
        // connecting would have reached the broker before it.
        m_client->unsubscribe("/t");
        QTRY_COMPARE(m_broker->commands().last(), "UNSUBSCRIBE");
        QVERIFY(!m_broker->commands().contains("SUBSCRIBE"));
    }

    // Each client frame on the wire, as the broker reads it.
    void frames_data()
    {
        QTest::addColumn<std::function<void(StompClient&)>>("operation");
        QTest::addColumn<QString>("command");
        QTest::addColumn<StompHeaders>("headers");
        QTest::addColumn<QString>("body");
        using Op = std::function<void(StompClient&)>;

        // The given id replaces the default one in its place, after destination, and the extra
        // header follows ack.
        QTest::newRow("subscribe with extras")
            << Op([](StompClient& c) { c.subscribe("/q", StompAckMode::auto_, {{"id", "sub-1"}, {"x", "y"}}); })
            << "SUBSCRIBE" << StompHeaders{{"destination", "/q"}, {"id", "sub-1"}, {"ack", "auto"}, {"x", "y"}}
            << "";
        // An unsubscribe identifies the subscription by the destination argument, used as the id.
        QTest::newRow("unsubscribe") << Op([](StompClient& c) { c.unsubscribe("/q", {{"x", "y"}}); })
                                     << "UNSUBSCRIBE" << StompHeaders{{"id", "/q"}, {"x", "y"}} << "";
        // Text without a content-type gets text/plain, after the destination header.
        QTest::newRow("send text")
            << Op([](StompClient& c) { c.send("/q", "hello"); }) << "SEND"
            << StompHeaders{{"destination", "/q"}, {"content-type", "text/plain"}} << "hello";
        // The receipt header sits between destination and content-type, and the caller's text/xml
        // is kept.
        QTest::newRow("send text keeps a given content-type")
            << Op([](StompClient& c) { c.send("/q", QString("<a/>"), "r1", {{"content-type", "text/xml"}}); })
            << "SEND" << StompHeaders{{"destination", "/q"}, {"receipt", "r1"}, {"content-type", "text/xml"}}
            << "<a/>";
        // Bytes travel as their base64 text, and no content-type is added.
        QTest::newRow("send bytes") << Op([](StompClient& c) { c.send("/q", QByteArray("hi")); }) << "SEND"
                                    << StompHeaders{{"destination", "/q"}} << "aGk=";
        // A JSON value always gets the JSON content-type, overriding the caller's text/plain, and
        // is encoded compactly.
        QTest::newRow("send JSON replaces the content-type")
            << Op([](StompClient& c) {
                   c.send("/q", QJsonValue(QJsonObject{{"a", 1}}), std::nullopt, {{"content-type", "text/plain"}});
               })
            << "SEND" << StompHeaders{{"destination", "/q"}, {"content-type", "application/json;charset=UTF-8"}}
            << "{\"a\":1}";
        // A JSON string goes out as a quoted string with its inner quote escaped.
        QTest::newRow("send a JSON string")
            << Op([](StompClient& c) { c.send("/q", QJsonValue(QString("x\"y"))); }) << "SEND"
            << StompHeaders{{"destination", "/q"}, {"content-type", "application/json;charset=UTF-8"}}
            << "\"x\\\"y\"";
        // An undefined value produces neither a body nor a content-type, but the caller's own
        // headers still go out.
        QTest::newRow("JSON that cannot be encoded goes without body")
            << Op([](StompClient& c) { c.send("/q", QJsonValue(QJsonValue::Undefined), std::nullopt, {{"k", "v"}}); })
            << "SEND" << StompHeaders{{"destination", "/q"}, {"k", "v"}} << "";
        QTest::newRow("ack") << Op([](StompClient& c) { c.ack("m1"); }) << "ACK" << StompHeaders{{"id", "m1"}} << "";
        // The transaction header is added after the id only when a transaction is given.
        QTest::newRow("nack in a transaction")
            << Op([](StompClient& c) { c.nack("m1", "t1"); }) << "NACK"
            << StompHeaders{{"id", "m1"}, {"transaction", "t1"}} << "";
        QTest::newRow("begin") << Op([](StompClient& c) { c.begin("t1"); }) << "BEGIN"
                               << StompHeaders{{"transaction", "t1"}} << "";
        QTest::newRow("commit") << Op([](StompClient& c) { c.commit("t1"); }) << "COMMIT"
                                << StompHeaders{{"transaction", "t1"}} << "";
        QTest::newRow("abort") << Op([](StompClient& c) { c.abort("t1"); }) << "ABORT"
                               << StompHeaders{{"transaction", "t1"}} << "";
        // A graceful disconnect asks for the fixed receipt disconnect/safe, which the receipt
        // handling below ends the session on.
        QTest::newRow("graceful disconnect") << Op([](StompClient& c) { c.disconnect(false); }) << "DISCONNECT"
                                             << StompHeaders{{"receipt", "disconnect/safe"}} << "";
    }
    void frames()
    {
        QFETCH(std::function<void(StompClient&)>, operation);
        QFETCH(QString, command);
        QFETCH(StompHeaders, headers);
        QFETCH(QString, body);
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        operation(*m_client);
        // Two frames are CONNECT plus the single frame the operation wrote; a second write would
        // fail the comparison.
        QTRY_COMPARE(m_broker->frames().size(), 2);
        const FakeStompBroker::Frame frame = m_broker->frames().last();
        QCOMPARE(frame.command, command);
        QCOMPARE(frame.headers, headers);
        QCOMPARE(frame.body, body);
    }

    // A broker that follows every NUL with line ends: the session comes up and the bodies
    // arrive without the padding.
    void framesPaddedAfterTheirNul_data()
    {
        QTest::addColumn<QString>("afterNul");
        QTest::newRow("line feed") << "\n";
        // The padding can be several line ends, in CR LF and LF form.
        QTest::newRow("CR LF and line feed") << "\r\n\n";
    }
    void framesPaddedAfterTheirNul()
    {
        QFETCH(QString, afterNul);
        // The broker appends the padding after the NUL of each frame it sends, CONNECTED included,
        // so the session itself must come up through it.
        m_broker->afterNul = afterNul;
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_delegate.calls.clear();
        m_broker->sendMessage("/t", "\"{\\\"id\\\":5}\"");
        m_broker->sendReceipt("r-1");
        // Both frames arrive in order with the padding stripped, so it neither stays in the first
        // body nor becomes part of the next command.
        QTRY_COMPARE(m_delegate.calls,
                     (QStringList{"message text:\"{\\\"id\\\":5}\" id:message-1 dest:/t", "receipt r-1"}));
        QCOMPARE(m_delegate.lastHeaders.value("destination"), "/t");
    }

    void messageBeforeConnected()
    {
        m_broker->answerConnect = false;
        QVERIFY(reach(StompConnectionStatus::socketConnected));
        QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
        // A raw frame with no headers: command, blank line, body and NUL.
        m_broker->sendText("MESSAGE\n\nearly" + nul());
        // Delivered even before CONNECTED; id and dest are empty because the frame carries no
        // headers.
        QTRY_COMPARE(m_delegate.calls.last(), "message text:early id: dest:");
        // Receiving the MESSAGE does not move the status on.
        QCOMPARE(m_client->status(), StompConnectionStatus::socketConnected);
    }

    void receipts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("log");
        // Compared with the delegate's recorded status at a call, or with the client's status when
        // the row expects no calls.
        QTest::addColumn<int>("status"); // at the last of those calls, or after the frame without calls
        QTest::newRow("any id") << FakeStompBroker::frameText("RECEIPT", {{"receipt-id", "r-7"}})
                                << QStringList{"receipt r-7"} << "Receipt received: r-7"
                                << int(StompConnectionStatus::fullyConnected);
        // Only this receipt id ends the STOMP session, and at that point the socket is still open,
        // hence socketConnected.
        QTest::newRow("disconnect/safe")
            << FakeStompBroker::frameText("RECEIPT", {{"receipt-id", "disconnect/safe"}})
            << QStringList{"receipt disconnect/safe", "disconnect fromStomp"} << "Receipt received: disconnect/safe"
            << int(StompConnectionStatus::socketConnected);
        // Without a receipt-id the delegate hears nothing, and the log quotes the whole frame
        // text.
        QTest::newRow("without receipt-id")
            << FakeStompBroker::frameText("RECEIPT", {{"x", "1"}}) << QStringList{}
            << "Receipt message received without `receipt-id` header: "
                   + FakeStompBroker::frameText("RECEIPT", {{"x", "1"}})
            << int(StompConnectionStatus::fullyConnected);
    }
    void receipts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        QFETCH(QString, log);
        QFETCH(int, status);
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_delegate.calls.clear();
        m_delegate.statuses.clear();
        m_log->clear();
        m_broker->sendText(text);
        // Waits on the log line because the row without calls has nothing else to wait for.
        QTRY_VERIFY(m_log->contains(log));
        // Compares only a prefix, since a socket disconnect may follow the expected calls.
        QCOMPARE(m_delegate.calls.mid(0, calls.size()), calls);
        if (calls.isEmpty()) {
            QVERIFY(m_delegate.calls.isEmpty());
            QCOMPARE(int(m_client->status()), status);
        } else {
            // The status recorded with the last expected call, at index calls.size() - 1.
            QCOMPARE(m_delegate.statuses.at(calls.size() - 1), status);
        }
    }

    void disconnectReceiptClosesTheSocket()
    {
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_client->disconnect(false);
        QTRY_COMPARE(m_broker->commands().last(), "DISCONNECT");
        // Without the receipt the socket stays open.
        QCOMPARE(m_client->status(), StompConnectionStatus::fullyConnected);
        // The broker still holds the client's connection until the receipt comes.
        QVERIFY(m_broker->hasClient());

        QSignalSpy closed(m_broker.get(), &FakeStompBroker::clientDisconnected);
        m_broker->sendReceipt("disconnect/safe");
        QTRY_COMPARE(closed.size(), 1);
        QTRY_COMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        // Skips the two connect calls. The receipt ends the STOMP session first, and the socket
        // close follows.
        QCOMPARE(m_delegate.calls.mid(2), (QStringList{"receipt disconnect/safe", "disconnect fromStomp",
                                                       "disconnect fromSocket"}));
        // 1000 is the WebSocket normal-closure code. The reason is empty, which explains the
        // double space.
        QVERIFY(m_log->contains("Socket: Disconnected:  with code: 1000"));
    }

    void gracefulDisconnectNeedsASession()
    {
        client().disconnect(false);
        // DISCONNECT passes the same gate as other frames, and the refusal is the only message
        // logged.
        QCOMPARE(m_log->messages, QStringList{"Unable to send frame DISCONNECT: Invalid state: socketDisconnected"});
    }

    void errorFrames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("log");
        // A text body yields full:yes, with the body as the full description. The receipt-id is
        // passed on to the delegate.
        const QString withMessage = FakeStompBroker::frameText(
            "ERROR", {{"message", "Bad destination"}, {"receipt-id", "r1"}}, "No such topic: /x");
        const QString closed = QStringLiteral("disconnect fromSocket");
        QTest::newRow("message, text body, receipt")
            << withMessage << QStringList{"error Bad destination full:yes receipt:r1 fromStomp", closed}
            << "Bad destination";
        // This row has no receipt-id either, hence receipt:none.
        QTest::newRow("bytes body gives no full description")
            << FakeStompBroker::frameText("ERROR", {{"message", "m"}}, "aGk=")
            << QStringList{"error m full:none receipt:none fromStomp", closed} << "m";
        const QString withoutMessage = FakeStompBroker::frameText("ERROR", {{"receipt-id", "r1"}}, "details");
        // Without a message header the delegate gets no error call, only the socket disconnect,
        // and the log quotes the whole frame.
        QTest::newRow("without message") << withoutMessage << QStringList{closed}
                                         << "Stomp error frame received without `message` header: " + withoutMessage;
    }
    // An ERROR ends the session: logged, the socket dropped by the client, and the next connect
    // opens a fresh socket instead of sending a second CONNECT on the dead one.
    void errorFrames()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, calls);
        QFETCH(QString, log);
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_delegate.calls.clear();
        m_log->clear();
        // Spying on the broker shows the close reached its end of the socket, not just the
        // client's status.
        QSignalSpy closed(m_broker.get(), &FakeStompBroker::clientDisconnected);
        m_broker->sendText(text);
        QTRY_COMPARE(m_delegate.calls, calls);
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QTRY_COMPARE(closed.size(), 1);
        // messages and levels are parallel lists, so the same index gives the level of that log
        // line.
        const int at = int(m_log->messages.indexOf(log));
        QVERIFY2(at >= 0, qPrintable(m_log->messages.join(" | ")));
        QCOMPARE(m_log->levels.at(at), "STOMP ERROR");
        if (calls.first().contains("full:yes"))
            QCOMPARE(m_delegate.lastFullDescription, "No such topic: /x");
        QVERIFY(!m_client->isReconnectScheduled()); // automatic reconnection is off

        // A second reach() after the ERROR must open a new connection rather than reuse the closed
        // one.
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        QCOMPARE(m_broker->connectionCount(), 2);
        // One CONNECT on each connection.
        QCOMPARE(m_broker->commands(), (QStringList{"CONNECT", "CONNECT"}));
    }

    void unreadableMessagesAreDropped()
    {
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_delegate.calls.clear();
        m_log->clear();
        // SEND is a client command, so a broker sending it gives an invalid-command error.
        m_broker->sendText("SEND\ndestination:/q\n\nx" + nul());
        // Waits for two messages: the Received text line and the error that follows it.
        QTRY_VERIFY(m_log->messages.size() >= 2);
        const QString expected = "Process frame error: " + InvalidStompCommandError().description();
        QCOMPARE(m_log->messages, (QStringList{"Socket: Received text", expected}));
        QCOMPARE(m_log->levels.last(), "STOMP ERROR");
        QVERIFY(m_delegate.calls.isEmpty());
        // The unreadable frame is dropped without ending the session or reaching the delegate.
        QCOMPARE(m_client->status(), StompConnectionStatus::fullyConnected);
    }

    void forcedDisconnect()
    {
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        // Auto ping is turned on so the test can show that a forced disconnect switches it off.
        m_client->enableAutoPing(30);
        QSignalSpy closed(m_broker.get(), &FakeStompBroker::clientDisconnected);
        // A forced disconnect acts synchronously: status and delegate call are checked without
        // waiting.
        m_client->disconnect(true);
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(!m_client->autoPingEnabled());
        QCOMPARE(m_delegate.calls.last(), "disconnect fromSocket");
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(m_broker->commands(), QStringList{"CONNECT"}); // no DISCONNECT frame
    }

    void forcedDisconnectWhileOpening()
    {
        client().connect("1.1,1.2", false, 5);
        m_client->disconnect(true);
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        // Abandoning the opening attempt reports only the socket disconnect.
        QCOMPARE(m_delegate.calls, QStringList{"disconnect fromSocket"});
        QTest::qWait(200); // the abandoned attempt reports nothing more
        QCOMPARE(m_delegate.calls, QStringList{"disconnect fromSocket"});
    }

    void forcedDisconnectWithoutSocket()
    {
        // Never connected: the forced disconnect only switches auto ping off. Logging is on, yet
        // nothing is logged and no call is made.
        client().enableAutoPing(1);
        m_client->disconnect(true);
        QVERIFY(!m_client->autoPingEnabled());
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(m_delegate.calls.isEmpty());
        QVERIFY(m_log->lines.isEmpty());
    }

    void connectWhileSocketConnectedOnlyResendsConnect()
    {
        m_broker->answerConnect = false;
        QVERIFY(reach(StompConnectionStatus::socketConnected));
        QTRY_COMPARE(m_broker->commands(), QStringList{"CONNECT"});
        // Different version and reconnect arguments while the socket is already open.
        m_client->connect("1.2", true, 5);
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "CONNECT"}));
        // The resent CONNECT keeps the earlier accept-version; the new "1.2" is ignored.
        QCOMPARE(m_broker->frames().last().headers, (StompHeaders{{"accept-version", "1.1,1.2"}}));
        QCOMPARE(m_client->acceptVersion(), "1.1,1.2");
        // The reconnect flag is still taken from the new call, even though the version is not.
        QVERIFY(m_client->autoReconnect());
        QCOMPARE(m_client->status(), StompConnectionStatus::socketConnected);
        // No new socket: the same connection carries both CONNECT frames.
        QCOMPARE(m_broker->connectionCount(), 1);
    }

    void connectWhileFullyConnectedOpensANewSocket()
    {
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_client->connect("1.2", false, 5);
        // The existing session is released at once and a new opening starts, with the new version
        // stored.
        QCOMPARE(m_client->status(), StompConnectionStatus::connecting);
        QCOMPARE(m_client->acceptVersion(), "1.2");
        QTRY_COMPARE(m_client->status(), StompConnectionStatus::fullyConnected);
        QCOMPARE(m_broker->connectionCount(), 2);
        QCOMPARE(m_broker->frames().last().headers, (StompHeaders{{"accept-version", "1.2"}}));
        // The released socket's end is not the new socket's: nothing reports a disconnect.
        QTest::qWait(200);
        // No disconnect fromSocket reaches the delegate from the released socket.
        QVERIFY(!m_delegate.calls.contains("disconnect fromSocket"));
    }

    void serverCloseEndsTheSession_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QStringList>("calls");
        // closeClient performs a WebSocket closing handshake, reported as a plain socket
        // disconnect.
        QTest::newRow("closing handshake") << false << QStringList{"disconnect fromSocket"};
        // An abrupt drop is reported first as a socket error, then as the disconnect.
        QTest::newRow("dropped connection")
            << true << QStringList{"error Socket Error full:yes receipt:none fromSocket", "disconnect fromSocket"};
    }
    void serverCloseEndsTheSession()
    {
        QFETCH(bool, drop);
        QFETCH(QStringList, calls);
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        // Auto ping is turned on so the test can show that a server close switches it off.
        m_client->enableAutoPing(30);
        m_delegate.calls.clear();
        drop ? m_broker->dropClient() : m_broker->closeClient();
        QTRY_COMPARE(m_delegate.calls, calls);
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(!m_client->autoPingEnabled());
        QVERIFY(!m_client->isReconnectScheduled()); // automatic reconnection is off
    }

    // With automatic reconnection on, every end the client did not ask for brings the session
    // back after the 3 s retry; the ends it asked for do not.
    void reconnectsAfterEveryEndItDidNotAskFor_data()
    {
        using Act = std::function<void(FakeStompBroker&, StompClient&)>;
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("closing handshake by the broker") << Act([](FakeStompBroker& b, StompClient&) { b.closeClient(); }) << true;
        QTest::newRow("dropped connection") << Act([](FakeStompBroker& b, StompClient&) { b.dropClient(); }) << true;
        QTest::newRow("idle close") << Act([](FakeStompBroker& b, StompClient&) { b.closeWhenIdle(200); }) << true;
        QTest::newRow("ERROR frame") << Act([](FakeStompBroker& b, StompClient&) { b.sendError("Session closed."); }) << true;
        QTest::newRow("forced disconnect") << Act([](FakeStompBroker&, StompClient& c) { c.disconnect(true); }) << false;
        QTest::newRow("graceful disconnect") << Act([](FakeStompBroker& b, StompClient& c) {
            // The broker answers the DISCONNECT with the receipt it asks for, so the session ends
            // at the client's request.
            QObject::connect(&b, &FakeStompBroker::frameReceived, &b, [&b](const FakeStompBroker::Frame& f) {
                if (f.command == "DISCONNECT")
                    b.sendReceipt(f.headers.value("receipt"));
            });
            c.disconnect(false);
        }) << false;
    }
    void reconnectsAfterEveryEndItDidNotAskFor()
    {
        using Act = std::function<void(FakeStompBroker&, StompClient&)>;
        QFETCH(Act, act);
        QFETCH(bool, reconnects);
        client();
        // Passing true turns on automatic reconnection, which is what this test exercises.
        m_client->connect("1.1,1.2", true, 5);
        QTRY_VERIFY(m_client->isConnected());
        act(*m_broker, *m_client);
        QTRY_COMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        m_broker->closeWhenIdle(0);
        if (reconnects) {
            // The retry is already scheduled by the time the status reads socketDisconnected.
            QVERIFY(m_client->isReconnectScheduled());
            // A 15000 ms limit leaves room for the 3 s retry plus the new opening.
            QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), 15000);
            QCOMPARE(m_broker->connectionCount(), 2);
        } else {
            QVERIFY(!m_client->isReconnectScheduled());
            // Waits past the 3 s retry delay, so a scheduled retry would have produced a second
            // connection by now.
            QTest::qWait(3500);
            QCOMPARE(m_broker->connectionCount(), 1);
        }
    }

    // Every MESSAGE that asks for it is acknowledged once the delegate has it, in the form of
    // the negotiated version; a subscription in the auto mode acknowledges nothing.
    void acknowledgements_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("mode");
        QTest::addColumn<StompHeaders>("ack"); // empty: no ACK
        // In 1.2 the ACK carries only the id, taken from the broker's ack header ack-1.
        QTest::newRow("1.2, client-individual") << "1.2" << int(StompAckMode::clientIndividual)
                                                << StompHeaders{{"id", "ack-1"}};
        // The client mode acknowledges each message in the same form as client-individual.
        QTest::newRow("1.2, client") << "1.2" << int(StompAckMode::client) << StompHeaders{{"id", "ack-1"}};
        // In 1.1 the ACK names the message-id and the subscription instead.
        QTest::newRow("1.1, client-individual") << "1.1" << int(StompAckMode::clientIndividual)
                                                << StompHeaders{{"message-id", "message-1"}, {"subscription", "/topic/t"}};
        QTest::newRow("1.1, auto") << "1.1" << int(StompAckMode::auto_) << StompHeaders{};
    }
    void acknowledgements()
    {
        QFETCH(QString, version);
        QFETCH(int, mode);
        QFETCH(StompHeaders, ack);
        // The broker answers CONNECTED with this version, which decides the form of the ACK.
        m_broker->version = version;
        // The broker asks for acknowledgement only in the rows that expect an ACK.
        m_broker->requireAck = !ack.isEmpty();
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_client->subscribe("/topic/t", StompAckMode(mode));
        QTRY_COMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE"}));
        m_broker->sendMessage("/topic/t", "hello");
        QTRY_COMPARE(m_delegate.calls.filter("message").size(), 1);
        // A frame after it: once the broker has it, an ACK would have come before.
        m_client->send(QStringLiteral("/probe"), QStringLiteral("x"));
        QTRY_COMPARE(m_broker->commands().last(), "SEND");
        if (ack.isEmpty()) {
            QCOMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE", "SEND"}));
            return;
        }
        QCOMPARE(m_broker->commands(), (QStringList{"CONNECT", "SUBSCRIBE", "ACK", "SEND"}));
        // Index 2 is the frame after CONNECT and SUBSCRIBE, which is the ACK.
        QCOMPARE(m_broker->frames().at(2).headers, ack);
        // The broker counts the message as acknowledged.
        QCOMPARE(m_broker->unacknowledgedCount(), 0);

        // Acknowledged, it is not delivered again to the next session.
        m_broker->dropClient();
        QTRY_COMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_client->subscribe("/topic/t", StompAckMode(mode));
        m_client->send(QStringLiteral("/probe"), QStringLiteral("x"));
        // Seven commands: CONNECT, SUBSCRIBE, ACK and SEND, then CONNECT, SUBSCRIBE and SEND on
        // the new connection.
        QTRY_COMPARE(m_broker->commands().size(), 7);
        // The delegate still holds only the one message from the first session.
        QCOMPARE(m_delegate.calls.filter("message").size(), 1);
    }

    void openingTimesOut()
    {
        QTcpServer silent; // accepts TCP, never answers the WebSocket handshake
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        client({}, QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort())));
        // The opening timeout of 0.3 expires well inside QTRY_COMPARE's default 5 s wait.
        m_client->connect("1.1,1.2", false, 0.3);
        QTRY_COMPARE(m_delegate.calls, QStringList{"error Socket Error full:yes receipt:none fromSocket"});
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(m_log->contains("Socket: Error: The connection timed out"));
        // Socket errors are logged under their own level, distinct from STOMP errors.
        QCOMPARE(m_log->levels.last(), "SOCKET ERROR");
    }

    void refusedConnection()
    {
        // The port is kept before the broker stops listening, so the client dials a port that
        // refuses the connection.
        const quint16 port = m_broker->port();
        m_broker->stopListening();
        client({}, QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port))).connect("1.1,1.2", false, 5);
        QTRY_COMPARE(m_delegate.calls, QStringList{"error Socket Error full:yes receipt:none fromSocket"});
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
    }

    // Unencrypted WebSockets are for the local test service only.
    void plainWsElsewhereIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        // The host name is refused even though it names the same machine.
        QTest::newRow("host name") << "ws://localhost:%1/ws";
        QTest::newRow("http scheme") << "http://127.0.0.1:%1/ws";
    }
    void plainWsElsewhereIsRefused()
    {
        QFETCH(QString, url);
        client({}, QUrl(url.arg(m_broker->port()))).connect("1.1,1.2", false, 5);
        // The refusal is not synchronous: the status first reads connecting, and the error comes
        // from the event loop.
        QCOMPARE(m_client->status(), StompConnectionStatus::connecting);
        QTRY_COMPARE(m_delegate.calls, QStringList{"error Socket Error full:yes receipt:none fromSocket"});
        QVERIFY(m_log->messages.last().startsWith("Socket: Error: Refused to open"));
        QCOMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
        // The broker never sees a connection, so the refusal happens before any socket opens.
        QCOMPARE(m_broker->connectionCount(), 0);
    }

    // A message up to 1 MiB is read; a larger one is refused unread and ends the socket.
    void incomingMessagesAreCapped_data()
    {
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<bool>("delivered");
        // 1000 * 1000 is 1,000,000 bytes, under 1 MiB (1,048,576), which leaves room for the
        // frame's headers.
        QTest::newRow("just under 1 MiB") << 1000 * 1000 << true;
        // 2 * 1024 * 1024 is 2,097,152 bytes, twice the limit.
        QTest::newRow("2 MiB") << 2 * 1024 * 1024 << false;
    }
    void incomingMessagesAreCapped()
    {
        QFETCH(int, bodyBytes);
        QFETCH(bool, delivered);
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_delegate.calls.clear();
        m_client->setEnableLogging(false); // the body would be logged whole
        m_broker->sendMessage("/topic/t", QString(bodyBytes, QLatin1Char('x')));
        if (delivered) {
            QTRY_COMPARE(m_delegate.calls.size(), 1);
            QVERIFY(m_delegate.calls.first().startsWith("message "));
            QCOMPARE(m_client->status(), StompConnectionStatus::fullyConnected);
        } else {
            // The oversized message ends the socket without ever reaching the delegate.
            QTRY_COMPARE(m_client->status(), StompConnectionStatus::socketDisconnected);
            QVERIFY(m_delegate.calls.filter("message").isEmpty());
            QVERIFY(m_delegate.calls.contains("disconnect fromSocket"));
        }
    }

    void binaryMessagesAreOnlyLogged()
    {
        QVERIFY(reach(StompConnectionStatus::fullyConnected));
        m_delegate.calls.clear();
        // The event is handed to the client directly, since no broker is involved for binary data.
        m_client->handleSocketEvent(StompSocketEvent::binaryMessage("abc"));
        // A binary message is logged only by its size, three bytes for "abc", and is never parsed
        // as a frame.
        QCOMPARE(m_log->messages.last(), "Socket: Received data: 3");
        QVERIFY(m_delegate.calls.isEmpty());
    }
};

// The suite runs on a QCoreApplication, without a GUI. The Q_OBJECT class lives in this .cpp, so
// its moc output is included here.
QTEST_GUILESS_MAIN(tst_StompClient)
#include "tst_StompClient.moc"
