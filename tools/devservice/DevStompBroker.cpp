/*
 * Runs a STOMP broker over WebSockets. accept adopts a socket and keys a Session by it in
 * m_sessions; each received message is parsed into frames, and each frame is logged, journalled
 * and then handled in order. A session must CONNECT before any other command. SUBSCRIBE records a
 * subscription per id, and both SEND and publish fan a MESSAGE out to every matching subscription
 * of every connected session. An ERROR or a DISCONNECT sets the session's closing flag and closes
 * the socket, after which its frames are ignored until the disconnected signal removes it. Fail
 * rules for the push channel can drop the socket, send a broken CONNECTED or delay CONNECTED.
 */
#include "DevStompBroker.h"

#include "DevFailRules.h"
#include "DevJournal.h"
#include "DevLog.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace {
// Fail rules are looked up by this path, so a rule for "/ws" governs every WebSocket session,
// whatever URL it opened.
const QString kPushChannel = QStringLiteral("/ws");
const QString kVersion = QStringLiteral("1.2");

// Picks the highest version the client offers, 1.2 before 1.1. The list is split on commas without
// trimming, so "1.1,1.2" gives "1.2" but "1.1, 1.2" gives "1.1", because " 1.2" does not match. An
// empty or unknown list gives an empty string.
QString chosenVersion(const QString& acceptVersion)
{
    const QStringList offered = acceptVersion.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const char* version : {"1.2", "1.1"}) {
        if (offered.contains(QLatin1String(version)))
            return QLatin1String(version);
    }
    return QString();
}

// Formats every header as name=value for the log line, repeated names included.
QString headerList(const DevStompFrame& frame)
{
    QStringList parts;
    for (const auto& [name, value] : frame.headers)
        parts << name + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(' '));
}
}

DevStompBroker::DevStompBroker(const DevFailRules& failRules, DevJournal& journal, QObject* parent)
    : QObject(parent)
    , m_failRules(failRules)
    , m_journal(journal)
{
}

// The map is emptied and each socket's connections to this object are cut before the abort, so no
// handler runs remove() on a socket about to be deleted. The sockets are deleted directly because
// accept cleared their parent.
DevStompBroker::~DevStompBroker()
{
    const auto sockets = m_sessions.keys();
    m_sessions.clear();
    for (QWebSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

// Clearing the Qt parent leaves the socket's lifetime to the session map: remove() schedules its
// deletion and the destructor deletes those still left. Session ids count up as "s-1", "s-2" and
// so on. Text messages are turned into UTF-8 bytes so that both kinds of message reach the same
// parser.
void DevStompBroker::accept(QWebSocket* socket)
{
    socket->setParent(nullptr);
    auto session = std::make_shared<Session>();
    session->id = QStringLiteral("s-%1").arg(m_nextSession++);
    session->socket = socket;
    m_sessions.insert(socket, session);
    DevLog::line(QStringLiteral("WS %1 opened %2").arg(session->id, socket->requestUrl().path()));
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onMessage(socket, text.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& data) { onMessage(socket, data); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { remove(socket); });
}

// A second call for the same socket, e.g. from the disconnected signal after an abort, finds no
// session and returns. deleteLater is used because this runs from the socket's own disconnected
// signal.
void DevStompBroker::remove(QWebSocket* socket)
{
    const auto session = m_sessions.take(socket);
    if (!session)
        return;
    DevLog::line(QStringLiteral("WS %1 closed").arg(session->id));
    socket->disconnect(this);
    socket->deleteLater();
}

// Iterates a copy of the keys because remove() changes the map, and skips any socket that is no
// longer in the map when it is reached.
void DevStompBroker::dropAll()
{
    const QList<QWebSocket*> sockets = m_sessions.keys();
    for (QWebSocket* socket : sockets) {
        if (m_sessions.contains(socket)) {
            socket->abort();
            remove(socket);
        }
    }
}

void DevStompBroker::onMessage(QWebSocket* socket, const QByteArray& wire)
{
    // The session is held by its own shared_ptr copy, so it stays alive even if handling a frame
    // removes it from the map. A closing session ignores input, and a drop rule aborts the socket
    // before any parsing.
    const std::shared_ptr<Session> session = m_sessions.value(socket);
    if (!session || session->closing)
        return;
    const auto rule = m_failRules.match(kPushChannel);
    if (rule && rule->mode == DevFailRule::Mode::drop) {
        DevLog::line(QStringLiteral("WS %1 dropped on purpose (fail %2)").arg(session->id, rule->text()));
        socket->abort();
        remove(socket);
        return;
    }
    const DevStompFrame::Parsed parsed = DevStompFrame::parse(wire);
    // Frames are handled in wire order, and handling stops once one of them closes the session. If
    // "DISCONNECT" and then "SEND" arrive in one message, the SEND is neither journalled nor
    // handled. Frames parsed before a bad one are still processed, and the parse error is answered
    // afterwards only if nothing closed the session in the meantime.
    for (const DevStompFrame& frame : parsed.frames) {
        if (session->closing)
            return;
        journal(*session, frame);
        handle(*session, frame);
    }
    if (!parsed.error.isEmpty() && !session->closing) {
        DevLog::line(QStringLiteral("WS %1 <- bad frame: %2").arg(session->id, parsed.error));
        m_journal.add({{QStringLiteral("kind"), QStringLiteral("stomp")},
                       {QStringLiteral("session"), session->id},
                       {QStringLiteral("error"), parsed.error}});
        sendError(*session, QStringLiteral("malformed frame"), parsed.error);
    }
}

void DevStompBroker::journal(const Session& session, const DevStompFrame& frame)
{
    DevLog::line(QStringLiteral("WS %1 <- %2 %3%4")
                     .arg(session.id, frame.command, headerList(frame),
                          frame.body.isEmpty() ? QString() : QStringLiteral(" body=") + DevLog::bodySummary(frame.body)));
    // The journal keeps only the first value of each repeated header, matching how header() reads
    // it; the log line above shows all of them.
    QJsonObject headers;
    for (const auto& [name, value] : frame.headers) {
        if (!headers.contains(name))
            headers.insert(name, value);
    }
    m_journal.add({{QStringLiteral("kind"), QStringLiteral("stomp")},
                   {QStringLiteral("session"), session.id},
                   {QStringLiteral("command"), frame.command},
                   {QStringLiteral("headers"), headers},
                   {QStringLiteral("body"), QString::fromUtf8(frame.body)}});
}

void DevStompBroker::handle(Session& session, const DevStompFrame& frame)
{
    const QString& command = frame.command;
    // CONNECT and STOMP are accepted at any time, even on a connected session, and rerun the
    // handshake. Any other command before that gets an ERROR, which closes the session.
    if (command == QLatin1String("CONNECT") || command == QLatin1String("STOMP")) {
        connectSession(session, frame);
        return;
    }
    if (!session.connected) {
        sendError(session, QStringLiteral("not connected"), QStringLiteral("CONNECT must come first"));
        return;
    }
    const QString receipt = frame.header(QStringLiteral("receipt"));
    if (command == QLatin1String("SUBSCRIBE")) {
        const QString destination = frame.header(QStringLiteral("destination"));
        const QString id = frame.header(QStringLiteral("id"));
        // An absent ack header means auto. An ack header that is present but empty is checked as
        // given and rejected as unknown.
        const QString ack = frame.hasHeader(QStringLiteral("ack")) ? frame.header(QStringLiteral("ack")) : QStringLiteral("auto");
        if (destination.isEmpty() || id.isEmpty()) {
            sendError(session, QStringLiteral("SUBSCRIBE needs destination and id"), QString(), receipt);
            return;
        }
        if (ack != QLatin1String("auto") && ack != QLatin1String("client") && ack != QLatin1String("client-individual")) {
            sendError(session, QStringLiteral("unknown ack mode"), ack, receipt);
            return;
        }
        // A repeated id replaces its subscription, so a client that subscribes again after a
        // second CONNECT does not get every message twice.
        session.subscriptions.insert(id, Subscription{destination, ack});
        sendReceipt(session, frame);
        // The subscription is stored before this signal, so a publish made by a listener already
        // reaches the new subscriber.
        emit subscribed(destination);
    } else if (command == QLatin1String("UNSUBSCRIBE")) {
        if (frame.header(QStringLiteral("id")).isEmpty()) {
            sendError(session, QStringLiteral("UNSUBSCRIBE needs id"), QString(), receipt);
            return;
        }
        session.subscriptions.remove(frame.header(QStringLiteral("id")));
        sendReceipt(session, frame);
    } else if (command == QLatin1String("SEND")) {
        const QString destination = frame.header(QStringLiteral("destination"));
        if (destination.isEmpty()) {
            sendError(session, QStringLiteral("SEND needs destination"), QString(), receipt);
            return;
        }
        const QString type = frame.header(QStringLiteral("content-type"));
        // A SEND is published to every subscriber of its destination, including the sender if it
        // is subscribed. Without a content-type header it goes out as text/plain.
        publish(destination, frame.body, type.isEmpty() ? QStringLiteral("text/plain") : type);
        sendReceipt(session, frame);
    } else if (command == QLatin1String("DISCONNECT")) {
        sendReceipt(session, frame);
        // closing is set before close(), so the remaining frames of the same message are skipped
        // and publish no longer delivers to this session.
        session.closing = true;
        // The close frame follows the RECEIPT on the same connection.
        session.socket->close(QWebSocketProtocol::CloseCodeNormal);
    } else {
        // ACK, NACK, BEGIN, COMMIT, ABORT: nothing is held back, so there is nothing to do.
        sendReceipt(session, frame);
    }
}

// STOMP 1.2 asks for a "host" header in CONNECT; the app's client sends none, so none is
// required here.
void DevStompBroker::connectSession(Session& session, const DevStompFrame& frame)
{
    // With no acceptable version, the client gets an ERROR that, unlike sendError's, also carries
    // a version header listing the supported versions, followed by a protocol-error close.
    const QString version = chosenVersion(frame.header(QStringLiteral("accept-version")));
    if (version.isEmpty()) {
        DevStompFrame error;
        error.command = QStringLiteral("ERROR");
        error.setHeader(QStringLiteral("version"), QStringLiteral("1.1,1.2"));
        error.setHeader(QStringLiteral("message"), QStringLiteral("supported protocol versions are 1.1 1.2"));
        error.setHeader(QStringLiteral("content-type"), QStringLiteral("text/plain"));
        error.body = "accept-version must name 1.1 or 1.2";
        sendFrame(session, error);
        session.closing = true;
        session.socket->close(QWebSocketProtocol::CloseCodeProtocolError);
        return;
    }
    const auto rule = m_failRules.match(kPushChannel);
    // A malformed rule sends an invalid CONNECTED frame and leaves the session unconnected, so its
    // later frames get a "not connected" ERROR.
    if (rule && rule->mode == DevFailRule::Mode::malformed) {
        DevLog::line(QStringLiteral("WS %1 -> a broken CONNECTED (fail %2)").arg(session.id, rule->text()));
        session.socket->sendTextMessage(QStringLiteral("connected\nversion\n\n") + QChar(0));
        return;
    }
    session.connected = true;
    DevStompFrame connected;
    connected.command = QStringLiteral("CONNECTED");
    connected.setHeader(QStringLiteral("version"), version);
    connected.setHeader(QStringLiteral("heart-beat"), QStringLiteral("0,0"));
    connected.setHeader(QStringLiteral("server"), QStringLiteral("korvalent-devservice/1.0"));
    connected.setHeader(QStringLiteral("session"), session.id);
    // Under a slow rule, connected is already true, so frames the client sends before CONNECTED
    // arrives are handled normally. The delayed send does nothing if the socket has been deleted,
    // removed or is closing by then, which the QPointer and the map lookup check.
    if (rule && rule->mode == DevFailRule::Mode::slow) {
        DevLog::line(QStringLiteral("WS %1 CONNECTED held back (fail %2)").arg(session.id, rule->text()));
        QPointer<QWebSocket> socket(session.socket);
        QTimer::singleShot(int(rule->seconds * 1000), this, [this, socket, connected] {
            if (!socket)
                return;
            const auto held = m_sessions.value(socket);
            if (held && !held->closing)
                sendFrame(*held, connected);
        });
        return;
    }
    sendFrame(session, connected);
}

// Every frame goes out as one WebSocket text message built from the serialized bytes.
void DevStompBroker::sendFrame(Session& session, const DevStompFrame& frame)
{
    session.socket->sendTextMessage(QString::fromUtf8(frame.serialize()));
}

void DevStompBroker::sendReceipt(Session& session, const DevStompFrame& frame)
{
    // Only a frame carrying a receipt header gets a RECEIPT, which echoes that value as
    // receipt-id.
    const QString receipt = frame.header(QStringLiteral("receipt"));
    if (receipt.isEmpty())
        return;
    DevStompFrame reply;
    reply.command = QStringLiteral("RECEIPT");
    reply.setHeader(QStringLiteral("receipt-id"), receipt);
    sendFrame(session, reply);
}

// Logs the error and sends an ERROR whose detail forms the text/plain body. A given receipt id
// links the ERROR to the frame that asked for a receipt. The session is then marked closing and
// the socket closed with a protocol-error code.
void DevStompBroker::sendError(Session& session, const QString& message, const QString& detail, const QString& receiptId)
{
    DevLog::line(QStringLiteral("WS %1 -> ERROR %2").arg(session.id, message));
    DevStompFrame error;
    error.command = QStringLiteral("ERROR");
    error.setHeader(QStringLiteral("message"), message);
    if (!receiptId.isEmpty())
        error.setHeader(QStringLiteral("receipt-id"), receiptId);
    error.setHeader(QStringLiteral("content-type"), QStringLiteral("text/plain"));
    error.body = detail.toUtf8();
    sendFrame(session, error);
    // After an ERROR the connection ends.
    session.closing = true;
    session.socket->close(QWebSocketProtocol::CloseCodeProtocolError);
}

// Sends one MESSAGE per matching subscription, so a session subscribed twice to the same
// destination gets it twice. Each copy takes its own message-id, "m-N", from a broker-wide
// counter. Subscriptions with client or client-individual ack also get an ack header equal to that
// id. Sessions not yet connected, or already closing, are skipped. The return value counts
// deliveries, not sessions.
int DevStompBroker::publish(const QString& destination, const QByteArray& body, const QString& contentType)
{
    int delivered = 0;
    const auto sessions = m_sessions.values();
    for (const auto& session : sessions) {
        if (!session->connected || session->closing)
            continue;
        for (auto it = session->subscriptions.cbegin(); it != session->subscriptions.cend(); ++it) {
            if (it->destination != destination)
                continue;
            DevStompFrame message;
            message.command = QStringLiteral("MESSAGE");
            const QString messageId = QStringLiteral("m-%1").arg(m_nextMessage++);
            message.setHeader(QStringLiteral("destination"), destination);
            message.setHeader(QStringLiteral("subscription"), it.key());
            message.setHeader(QStringLiteral("message-id"), messageId);
            if (it->ack != QLatin1String("auto"))
                message.setHeader(QStringLiteral("ack"), messageId);
            message.setHeader(QStringLiteral("content-type"), contentType);
            message.body = body;
            sendFrame(*session, message);
            ++delivered;
        }
    }
    DevLog::line(QStringLiteral("WS -> MESSAGE %1 (%2 bytes) to %3 subscription(s)").arg(destination).arg(body.size()).arg(delivered));
    return delivered;
}

// Counts subscriptions, not sessions, with the same connected and not-closing test publish uses.
// It therefore equals what publish would return for that destination at that moment.
int DevStompBroker::subscriberCount(const QString& destination) const
{
    int count = 0;
    for (const auto& session : m_sessions) {
        if (!session->connected || session->closing)
            continue;
        for (const Subscription& subscription : session->subscriptions)
            count += subscription.destination == destination ? 1 : 0;
    }
    return count;
}
