/*
 * Runs a loopback WebSocket server that speaks just enough STOMP for tests. accept makes each new
 * socket the current client. receive parses every text message from that client into a Frame,
 * records it, restarts the idle timer and answers CONNECT, ACK and SUBSCRIBE. The send methods
 * build frames with frameText and write them through sendFrame and sendText to the current client
 * only. With requireAck, deliver keeps each MESSAGE in m_unacknowledged until takeAck removes it
 * or a later SUBSCRIBE to its destination sends it again; that list is kept across disconnects.
 */
#include "support/FakeStompBroker.h"

#include <QWebSocket>

FakeStompBroker::FakeStompBroker(QObject* parent)
    : QObject(parent), m_idleTimer(new QTimer(this))
{
    // One-shot, so each frame received restarts the countdown rather than causing repeated closes.
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, &FakeStompBroker::closeClient);
}

FakeStompBroker::~FakeStompBroker()
{
    // Detaches the current client's connections to this broker before the broker goes, so none of
    // the lambdas that capture this run during destruction.
    if (m_client)
        m_client->disconnect(this);
}

bool FakeStompBroker::listen(quint16 port, const std::optional<QSslConfiguration>& tls)
{
    stopListening();
    // Recorded for url(), which picks wss or ws from it.
    m_secure = tls.has_value();
    m_server = new QWebSocketServer(QStringLiteral("FakeStompBroker"),
                                    m_secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode,
                                    this);
    if (tls)
        m_server->setSslConfiguration(*tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeStompBroker::accept);
    // Bound to loopback only; on failure m_port keeps its previous value.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks a free port, and serverPort reports the one it chose.
    m_port = m_server->serverPort();
    return true;
}

void FakeStompBroker::stopListening()
{
    if (!m_server)
        return;
    m_server->close();
    // Deleted through the event loop rather than at once; accepted sockets were reparented to the
    // broker, so they are not deleted with the server.
    m_server->deleteLater();
    m_server = nullptr;
}

QUrl FakeStompBroker::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/ws")
                    .arg(m_secure ? QStringLiteral("wss") : QStringLiteral("ws"))
                    .arg(m_port));
}

QStringList FakeStompBroker::commands() const
{
    QStringList list;
    for (const Frame& f : m_frames)
        list << f.command;
    return list;
}

bool FakeStompBroker::hasClient() const
{
    // m_client is a QPointer, so once the socket deleted after its disconnect is gone this is
    // false without any state check.
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void FakeStompBroker::accept()
{
    // Drains every pending connection; when several arrive together, the last one ends up as
    // m_client.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        // Reparented to the broker so the socket lives on when stopListening deletes the server.
        socket->setParent(this);
        ++m_connectionCount;
        m_client = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
            // Messages from an older socket that is no longer the current client are ignored, so
            // frames() holds only the current client's frames.
            if (socket == m_client)
                receive(text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // m_client is not reset here; the QPointer clears itself when deleteLater runs.
            socket->deleteLater();
            Q_EMIT clientDisconnected();
        });
        // A new client starts the idle countdown even before it sends anything.
        if (m_idleCloseMs > 0)
            m_idleTimer->start(m_idleCloseMs);
        Q_EMIT clientConnected();
    }
}

void FakeStompBroker::receive(const QString& text)
{
    Frame frame;
    frame.raw = text;
    QStringView rest(text);
    // Splits at the first newline; with no newline left it returns the rest and empties it.
    auto takeLine = [&rest]() {
        const qsizetype end = rest.indexOf(u'\n');
        const QStringView line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QStringView() : rest.mid(end + 1);
        return line;
    };
    // For example, "SEND\ndestination:/q\n\nhi\0" gives command "SEND", header destination "/q"
    // and body "hi".
    frame.command = takeLine().toString();
    while (!rest.isEmpty()) {
        const QStringView line = takeLine();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(u':');
        // A line without a colon becomes a header whose key is the whole line and whose value is
        // empty, since left(-1) returns the whole view.
        frame.headers.insert(line.left(colon).toString(), colon < 0 ? QString() : line.mid(colon + 1).toString());
    }
    // Only a NUL at the very end is dropped; a frame ending in NUL then newline keeps both in its
    // body.
    if (rest.endsWith(u'\0'))
        rest.chop(1);
    frame.body = rest.toString();
    m_frames << frame;
    if (m_idleCloseMs > 0)
        m_idleTimer->start(m_idleCloseMs);
    // Emitted after the frame is recorded and before any answer, so a slot already sees it in
    // frames().
    Q_EMIT frameReceived(frame);

    if (frame.command == QLatin1String("CONNECT") && answerConnect)
        sendFrame(frameText(QStringLiteral("CONNECTED"), {{QStringLiteral("version"), version}}));
    if (frame.command == QLatin1String("ACK"))
        takeAck(frame);
    if (frame.command == QLatin1String("SUBSCRIBE")) {
        const QString destination = frame.headers.value(QStringLiteral("destination"));
        // Copied and cleared first because redelivery appends to m_unacknowledged through deliver;
        // unmatched entries are put back in their old order.
        const QList<Pending> pending = m_unacknowledged;
        m_unacknowledged.clear();
        for (const Pending& p : pending) {
            if (p.destination != destination) {
                m_unacknowledged << p;
                continue;
            }
            StompHeaders again = p.headers;
            again.insert(QStringLiteral("redelivered"), QStringLiteral("true"));
            // Replaces the destination-valued default that deliver sets, so the redelivery names
            // the SUBSCRIBE's id.
            again.insert(QStringLiteral("subscription"), frame.headers.value(QStringLiteral("id")));
            deliver(p.destination, p.body, again);
        }
    }
}

void FakeStompBroker::takeAck(const Frame& frame)
{
    for (qsizetype i = 0; i < m_unacknowledged.size(); ++i) {
        const Pending& p = m_unacknowledged.at(i);
        // With 1.2 the ACK's "id" must equal the stored ack; otherwise its "message-id" must match
        // and any "subscription" header will do.
        const bool matches = version == QLatin1String("1.2")
            ? frame.headers.value(QStringLiteral("id")) == p.ackId
            : frame.headers.value(QStringLiteral("message-id")) == p.messageId
                && frame.headers.contains(QStringLiteral("subscription"));
        if (matches) {
            // Only the first match is removed; an ACK that matches nothing is ignored.
            m_unacknowledged.removeAt(i);
            return;
        }
    }
}

QString FakeStompBroker::frameText(const QString& command, const StompHeaders& headers, const QString& body)
{
    QString text = command + u'\n';
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        text += it.key() + u':' + it.value() + u'\n';
    // For example, frameText("RECEIPT", {{"receipt-id","7"}}) gives "RECEIPT\nreceipt-id:7\n\n\0".
    return text + u'\n' + body + QChar(u'\0');
}

void FakeStompBroker::sendMessage(const QString& destination, const QString& body, const StompHeaders& headers)
{
    deliver(destination, body, headers);
}

void FakeStompBroker::deliver(const QString& destination, const QString& body, StompHeaders headers)
{
    // One counter for the broker's whole life, across connections: the third delivery gets
    // "message-3" and, with 1.2 and requireAck, ack "ack-3".
    const int n = ++m_messageCount;
    StompHeaders all{{QStringLiteral("destination"), destination},
                     {QStringLiteral("subscription"), destination},
                     {QStringLiteral("message-id"), QStringLiteral("message-%1").arg(n)}};
    if (requireAck && version == QLatin1String("1.2"))
        all.insert(QStringLiteral("ack"), QStringLiteral("ack-%1").arg(n));
    // Test headers are applied after the defaults, so they override them, ack and message-id
    // included.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        all.insert(it.key(), it.value());
    if (requireAck) {
        // The stored headers lose "redelivered", so each redelivery sets it itself, while this
        // first delivery is sent with the headers as given.
        headers.remove(QStringLiteral("redelivered"));
        // Records the ids actually sent, so an ACK must name those even when the test's headers
        // replaced them.
        m_unacknowledged << Pending{destination, body, headers, all.value(QStringLiteral("ack")),
                                    all.value(QStringLiteral("message-id"))};
    }
    sendFrame(frameText(QStringLiteral("MESSAGE"), all, body));
}

void FakeStompBroker::sendReceipt(const QString& receiptId)
{
    sendFrame(frameText(QStringLiteral("RECEIPT"), {{QStringLiteral("receipt-id"), receiptId}}));
}

void FakeStompBroker::sendError(const std::optional<QString>& message, const QString& body,
                                const StompHeaders& headers)
{
    StompHeaders all = headers;
    if (message)
        all.insert(QStringLiteral("message"), *message);
    sendFrame(frameText(QStringLiteral("ERROR"), all, body));
}

void FakeStompBroker::sendFrame(const QString& text)
{
    // afterNul follows frameText's NUL on every frame the broker builds; sendText alone sends the
    // text unchanged.
    sendText(text + afterNul);
}

void FakeStompBroker::sendText(const QString& text)
{
    // With no current client the text is dropped.
    if (m_client)
        m_client->sendTextMessage(text);
}

void FakeStompBroker::closeWhenIdle(int ms)
{
    m_idleCloseMs = ms;
    // With no client the countdown starts at the next accept; 0 or below stops one that is
    // running.
    if (ms > 0 && hasClient())
        m_idleTimer->start(ms);
    else if (ms <= 0)
        m_idleTimer->stop();
}

void FakeStompBroker::dropClient()
{
    if (m_client)
        m_client->abort();
}

void FakeStompBroker::closeClient()
{
    if (m_client)
        m_client->close();
}
