// The stand-in's push channel over a real QWebSocket: the STOMP session, the chat message
// after a message to the assistant, the QR confirmation, bad frames, and the fail rules of "/ws".
#include "DevLog.h"
#include "DevService.h"
#include "DevServiceTestKit.h"
#include "DevStompBroker.h"

#include "state/JsonDecoding.h"
#include "state/ServiceRecords.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <memory>

using namespace DevServiceTestKit;

namespace {
// STOMP frames end with a NUL byte; this appends it to frame text written by hand.
QByteArray frame(const QByteArray& text)
{
    return text + QByteArray(1, '\0');
}
}

// Each test starts its own service through startService with the options it needs; init and
// cleanup only set up the log sink and the network manager.
class tst_DevServicePush : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chatMessageAfterSending();
    void qrConfirmation_data();
    void qrConfirmation();
    void badFramesGetErrorAndClose_data();
    void badFramesGetErrorAndClose();
    void receiptsAndDisconnect();
    void dropSocketsCommand();
    void pushChannelFailRules_data();
    void pushChannelFailRules();

private:
    void startService(double qrConfirmAfter = -1, bool ownWsPort = false);
    QUrl wsUrl() const { return QUrl(m_service->wsUrl()); }
    HttpAnswer post(const QString& path, const QJsonObject& body, const QString& token = {});

    std::unique_ptr<DevService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

void tst_DevServicePush::init()
{
    DevLog::setSink({}, true);
    m_network = std::make_unique<QNetworkAccessManager>();
}

void tst_DevServicePush::cleanup()
{
    m_network.reset();
    m_service.reset();
    DevLog::setSink({});
}

// An assistantReplyAfter of 0 makes the assistant answer at once. A negative qrConfirmAfter leaves
// QR confirmation to confirmQr, and a wsPort of 0 puts the push channel on its own system-chosen
// port.
void tst_DevServicePush::startService(double qrConfirmAfter, bool ownWsPort)
{
    DevOptions options;
    options.assistantReplyAfter = 0;
    options.qrConfirmAfter = qrConfirmAfter;
    if (ownWsPort)
        options.wsPort = 0;
    m_service = std::make_unique<DevService>(options);
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    // By default the WebSocket shares the HTTP port; with ownWsPort the two ports must differ.
    QCOMPARE(m_service->wsPort() != m_service->httpPort(), ownWsPort);
}

HttpAnswer tst_DevServicePush::post(const QString& path, const QJsonObject& body, const QString& token)
{
    // Posts compact JSON to the service's base URL, with the kit's default device id.
    return call(*m_network, QStringLiteral("POST"), QUrl(m_service->baseUrl() + path),
                QJsonDocument(body).toJson(QJsonDocument::Compact), token);
}

void tst_DevServicePush::chatMessageAfterSending()
{
    startService();
    const QString token = signIn(*m_network, m_service->baseUrl());
    const QString userId = m_service->accounts().userId();
    // Because the user id has capitals, the test can show that pushes go only to the lower-cased
    // topic.
    QVERIFY(userId != userId.toLower()); // the id has capitals: the topic must not

    StompProbe probe;
    QVERIFY(probe.connectStomp(wsUrl()));
    // The first frame seen is CONNECTED, which must report STOMP 1.2.
    QCOMPARE(probe.frames.first().headers.value(QStringLiteral("version")), QStringLiteral("1.2"));
    const QString topic = QStringLiteral("/topic/assistant-chat/new-message/") + userId.toLower();
    // The later checks expect the subscription id to equal the destination. The client-individual
    // mode is what makes the ack header appear on MESSAGE frames.
    probe.subscribe(topic, QStringLiteral("client-individual"));
    probe.subscribe(QStringLiteral("/topic/assistant-chat/new-message/") + userId);
    // Waits until the broker has registered the subscription, so the message sent next cannot be
    // published before anyone listens.
    QTRY_COMPARE(m_service->broker().subscriberCount(topic), 1);

    const HttpAnswer sent = post(QStringLiteral("/api/v1/assistant/send-message"), {{"message", "The connection drops"}}, token);
    QCOMPARE(sent.status, 200);
    // The HTTP answer is the user's own message, so fromAssistant is false.
    const auto mine = MessageDTO::fromJson(sent.json());
    QVERIFY(mine);
    QCOMPARE(mine->fromAssistant, std::optional<bool>(false));
    QCOMPARE(mine->message.value_or(QString()), QStringLiteral("The connection drops"));

    const int at = probe.waitFor(QStringLiteral("MESSAGE"));
    QVERIFY(at >= 0);
    const StompFrameSeen& message = probe.frames.at(at);
    QCOMPARE(message.headers.value(QStringLiteral("destination")), topic);
    QCOMPARE(message.headers.value(QStringLiteral("subscription")), topic);
    QVERIFY(!message.headers.value(QStringLiteral("message-id")).isEmpty());
    // In client-individual mode the ack header carries the same value as message-id.
    QCOMPARE(message.headers.value(QStringLiteral("ack")), message.headers.value(QStringLiteral("message-id")));
    // The body is a JSON string whose content is the message's JSON.
    const auto outer = Json::parse(message.body);
    QVERIFY(outer && outer->isString());
    const auto answer = Json::decode<MessageDTO>(outer->toString().toUtf8());
    QVERIFY(answer);
    QCOMPARE(answer->fromAssistant, std::optional<bool>(true));
    QVERIFY(!answer->message.value_or(QString()).isEmpty());
    // Only the lower-case topic carries it.
    QCOMPARE(probe.waitFor(QStringLiteral("MESSAGE"), at + 1, 200), -1);

    // The console command pushes a plain text to the same user topic, decoded the same double way
    // below.
    m_service->runCommand(QStringLiteral("push-message Your ticket is closed"));
    const int pushed = probe.waitFor(QStringLiteral("MESSAGE"), at + 1);
    QVERIFY(pushed > at);
    const auto text = Json::decode<MessageDTO>(Json::parse(probe.frames.at(pushed).body)->toString().toUtf8());
    QCOMPARE(text->message.value_or(QString()), QStringLiteral("Your ticket is closed"));

    // Both the user's message and the answers are in the history, newest first.
    const auto page = Json::decode<AssistantPage>(
        call(*m_network, QStringLiteral("GET"), QUrl(m_service->baseUrl() + QStringLiteral("/api/v1/assistant/?page=0&pageSize=3")), {}, token).body);
    // With pageSize 3 and newest first, the page holds the pushed text, then the assistant's
    // answer, then the user's message.
    QVERIFY(page && page->data && page->data->size() == 3);
    QCOMPARE(page->data->at(0).message, text->message);
    QCOMPARE(page->data->at(1).id, answer->id);
    QCOMPARE(page->data->at(2).id, mine->id);
}

void tst_DevServicePush::qrConfirmation_data()
{
    QTest::addColumn<bool>("subscribeFirst");
    QTest::addColumn<double>("autoAfter"); // < 0: confirmed by the console command

    QTest::newRow("subscribed, then confirmed on the console") << true << -1.0;
    QTest::newRow("confirmed before anyone listens") << false << -1.0;
    QTest::newRow("confirmed by itself after a delay") << true << 0.2;
}

void tst_DevServicePush::qrConfirmation()
{
    QFETCH(bool, subscribeFirst);
    QFETCH(double, autoAfter);
    // autoAfter becomes qrConfirmAfter, so the 0.2 row is confirmed by the service itself and
    // never calls confirmQr.
    startService(autoAfter);

    // Starting a QR sign-in needs no token; the returned id names both the PNG image and the
    // topic.
    const HttpAnswer started = post(QStringLiteral("/api/v1/auth/qr/start"),
                                    {{"deviceId", "qr-device"}, {"deviceName", "desk"}, {"platform", "LINUX"}});
    QCOMPARE(started.status, 200);
    const QString id = started.json().toObject().value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());
    const HttpAnswer picture = call(*m_network, QStringLiteral("GET"), QUrl(m_service->baseUrl() + QStringLiteral("/api/v1/auth/qr/image/") + id));
    QCOMPARE(picture.status, 200);
    QCOMPARE(picture.contentType, QByteArray("image/png"));
    const QImage image = QImage::fromData(picture.body, "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), image.height());
    // An id that was never issued gets 404 for its image.
    QCOMPARE(call(*m_network, QStringLiteral("GET"), QUrl(m_service->baseUrl() + QStringLiteral("/api/v1/auth/qr/image/unknown"))).status, 404);

    StompProbe probe;
    QVERIFY(probe.connectStomp(wsUrl()));
    const QString topic = QStringLiteral("/topic/qrauth/response/") + id;
    if (subscribeFirst) {
        probe.subscribe(topic);
        QTRY_COMPARE(m_service->broker().subscriberCount(topic), 1);
    }
    if (autoAfter < 0)
        QVERIFY(m_service->confirmQr(id));
    if (!subscribeFirst)
        probe.subscribe(topic);

    const int at = probe.waitFor(QStringLiteral("MESSAGE"));
    QVERIFY(at >= 0);
    QCOMPARE(probe.frames.at(at).headers.value(QStringLiteral("destination")), topic);
    const QJsonObject body = QJsonDocument::fromJson(probe.frames.at(at).body).object();
    const QString token = body.value(QStringLiteral("token")).toString();
    QVERIFY(!token.isEmpty());
    // The delivered token must work as a session token on /api/v1/user/me.
    QCOMPARE(call(*m_network, QStringLiteral("GET"), QUrl(m_service->baseUrl() + QStringLiteral("/api/v1/user/me")), {}, token).status, 200);
    // Delivered once: confirming again sends nothing more.
    m_service->confirmQr(id);
    QCOMPARE(probe.waitFor(QStringLiteral("MESSAGE"), at + 1, 200), -1);
}

void tst_DevServicePush::badFramesGetErrorAndClose_data()
{
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("message");

    // connectFirst says whether a valid CONNECT precedes the bad frame; message is the expected
    // ERROR message header.
    QTest::newRow("SUBSCRIBE before CONNECT") << false << frame("SUBSCRIBE\nid:1\ndestination:/topic/x\n\n") << "not connected";
    QTest::newRow("unknown command") << true << frame("BOGUS\n\n") << "malformed frame";
    // A frame without its trailing NUL counts as malformed.
    QTest::newRow("no NUL") << true << QByteArray("SEND\ndestination:/x\n\nno end") << "malformed frame";
    // Only 1.1 and 1.2 are accepted, and a CONNECT without accept-version gets the same refusal.
    QTest::newRow("STOMP 1.0 only") << false << frame("CONNECT\naccept-version:1.0\n\n") << "supported protocol versions are 1.1 1.2";
    QTest::newRow("CONNECT without versions") << false << frame("CONNECT\n\n") << "supported protocol versions are 1.1 1.2";
    QTest::newRow("SUBSCRIBE without destination") << true << frame("SUBSCRIBE\nid:1\n\n") << "SUBSCRIBE needs destination and id";
    QTest::newRow("unknown ack mode") << true << frame("SUBSCRIBE\nid:1\ndestination:/x\nack:sometimes\n\n") << "unknown ack mode";
    QTest::newRow("SEND without destination") << true << frame("SEND\n\nhello") << "SEND needs destination";
}

void tst_DevServicePush::badFramesGetErrorAndClose()
{
    QFETCH(bool, connectFirst);
    QFETCH(QByteArray, wire);
    QFETCH(QString, message);
    startService();

    StompProbe probe;
    if (connectFirst)
        QVERIFY(probe.connectStomp(wsUrl()));
    else
        QVERIFY(probe.open(wsUrl()));
    probe.send(wire);
    const int at = probe.waitFor(QStringLiteral("ERROR"));
    QVERIFY(at >= 0);
    QCOMPARE(probe.frames.at(at).headers.value(QStringLiteral("message")), message);
    // After the ERROR the service closes the socket and removes the session from the broker.
    QVERIFY(probe.waitClosed());
    QTRY_COMPARE(m_service->broker().sessionCount(), 0);
}

void tst_DevServicePush::receiptsAndDisconnect()
{
    startService();
    StompProbe probe;
    QVERIFY(probe.connectStomp(wsUrl()));
    // The receipt header makes the broker answer the SUBSCRIBE with a RECEIPT carrying receipt-id
    // r-1.
    probe.subscribe(QStringLiteral("/topic/echo"), QStringLiteral("auto"), QStringLiteral("r-1"));
    int at = probe.waitFor(QStringLiteral("RECEIPT"));
    QVERIFY(at >= 0);
    QCOMPARE(probe.frames.at(at).headers.value(QStringLiteral("receipt-id")), QStringLiteral("r-1"));

    // A SEND reaches the subscribers of its destination, the sender included.
    probe.send(frame("SEND\ndestination:/topic/echo\ncontent-type:text/plain\n\nping"));
    at = probe.waitFor(QStringLiteral("MESSAGE"), at + 1);
    QVERIFY(at >= 0);
    QCOMPARE(probe.frames.at(at).body, QByteArray("ping"));
    QCOMPARE(probe.frames.at(at).headers.value(QStringLiteral("content-length")), QStringLiteral("4"));

    // Unsubscribes by the destination, which the probe used as its subscription id.
    probe.send(frame("UNSUBSCRIBE\nid:/topic/echo\nreceipt:r-2\n\n"));
    at = probe.waitFor(QStringLiteral("RECEIPT"), at + 1);
    QCOMPARE(probe.frames.at(at).headers.value(QStringLiteral("receipt-id")), QStringLiteral("r-2"));
    QCOMPARE(m_service->broker().subscriberCount(QStringLiteral("/topic/echo")), 0);

    // The receipt id contains a slash and must come back unchanged before the socket closes with
    // the normal close code.
    probe.send(frame("DISCONNECT\nreceipt:disconnect/safe\n\n"));
    at = probe.waitFor(QStringLiteral("RECEIPT"), at + 1);
    QVERIFY(at >= 0);
    QCOMPARE(probe.frames.at(at).headers.value(QStringLiteral("receipt-id")), QStringLiteral("disconnect/safe"));
    QVERIFY(probe.waitClosed());
    QCOMPARE(probe.socket()->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

void tst_DevServicePush::dropSocketsCommand()
{
    startService();
    StompProbe first;
    StompProbe second;
    QVERIFY(first.connectStomp(wsUrl()));
    QVERIFY(second.connectStomp(wsUrl()));
    // connectStomp returns only after CONNECTED, so both sessions are already registered.
    QCOMPARE(m_service->broker().sessionCount(), 2);
    // The console command closes every open socket; the broker must still accept a new connection
    // afterwards.
    m_service->runCommand(QStringLiteral("drop-sockets"));
    QVERIFY(first.waitClosed());
    QVERIFY(second.waitClosed());
    QCOMPARE(m_service->broker().sessionCount(), 0);
    // The channel takes new connections afterwards.
    StompProbe third;
    QVERIFY(third.connectStomp(wsUrl()));
}

void tst_DevServicePush::pushChannelFailRules_data()
{
    QTest::addColumn<bool>("ownPort");
    QTest::addColumn<QString>("rule");
    // refused: the WebSocket handshake fails; dropped: the socket closes with no frame; broken:
    // text arrives that is not a CONNECTED frame; connected: a normal session.
    QTest::addColumn<QString>("outcome"); // refused, dropped, broken, connected

    // Every rule runs twice, once with /ws on the HTTP port and once on its own port, and must
    // behave the same both ways.
    for (const bool ownPort : {false, true}) {
        const QByteArray where = ownPort ? " (own port)" : " (HTTP port)";
        QTest::newRow("no rule" + where) << ownPort << QString() << "connected";
        QTest::newRow("down" + where) << ownPort << "down:/ws" << "refused";
        QTest::newRow("500" + where) << ownPort << "500:/ws" << "refused";
        QTest::newRow("drop" + where) << ownPort << "drop:/ws" << "dropped";
        QTest::newRow("malformed" + where) << ownPort << "malformed:/ws" << "broken";
        // A slow rule only delays the session, so it still connects.
        QTest::newRow("slow" + where) << ownPort << "slow=0.2:/ws" << "connected";
        // A rule without a path applies to REST only and leaves /ws alone.
        QTest::newRow("a REST rule leaves it alone" + where) << ownPort << "down" << "connected";
    }
}

void tst_DevServicePush::pushChannelFailRules()
{
    QFETCH(bool, ownPort);
    QFETCH(QString, rule);
    QFETCH(QString, outcome);
    startService(-1, ownPort);
    if (!rule.isEmpty())
        m_service->runCommand(QStringLiteral("fail ") + rule);

    StompProbe probe;
    const bool opened = probe.open(wsUrl());
    // Opening succeeds for every outcome except refused.
    QCOMPARE(opened, outcome != QLatin1String("refused"));
    if (!opened)
        return;
    probe.send(frame("CONNECT\naccept-version:1.1,1.2\n\n"));
    if (outcome == QLatin1String("connected")) {
        QVERIFY(probe.waitFor(QStringLiteral("CONNECTED")) >= 0);
    } else if (outcome == QLatin1String("dropped")) {
        QVERIFY(probe.waitClosed());
        QVERIFY(probe.frames.isEmpty());
    } else {
        // rawTexts is checked rather than frames, because the broken answer need not parse as a
        // frame.
        QTRY_VERIFY(!probe.rawTexts.isEmpty());
        QVERIFY(!probe.rawTexts.first().startsWith(QLatin1String("CONNECTED\n")));
    }
}

QTEST_GUILESS_MAIN(tst_DevServicePush)
#include "tst_DevServicePush.moc"
