#include "support/FakeStompBroker.h"

#include <QWebSocket>

FakeStompBroker::FakeStompBroker(QObject* parent)
    : QObject(parent)
{
}

FakeStompBroker::~FakeStompBroker()
{
    if (m_client)
        m_client->disconnect(this);
}

bool FakeStompBroker::listen(quint16 port, const std::optional<QSslConfiguration>& tls)
{
    stopListening();
    m_secure = tls.has_value();
    m_server = new QWebSocketServer(QStringLiteral("FakeStompBroker"),
                                    m_secure ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode,
                                    this);
    if (tls)
        m_server->setSslConfiguration(*tls);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeStompBroker::accept);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

void FakeStompBroker::stopListening()
{
    if (!m_server)
        return;
    m_server->close();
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
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void FakeStompBroker::accept()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        ++m_connectionCount;
        m_client = socket;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
            if (socket == m_client)
                receive(text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            Q_EMIT clientDisconnected();
        });
        Q_EMIT clientConnected();
    }
}

void FakeStompBroker::receive(const QString& text)
{
    Frame frame;
    frame.raw = text;
    QStringView rest(text);
    auto takeLine = [&rest]() {
        const qsizetype end = rest.indexOf(u'\n');
        const QStringView line = end < 0 ? rest : rest.left(end);
        rest = end < 0 ? QStringView() : rest.mid(end + 1);
        return line;
    };
    frame.command = takeLine().toString();
    while (!rest.isEmpty()) {
        const QStringView line = takeLine();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(u':');
        frame.headers.insert(line.left(colon).toString(), colon < 0 ? QString() : line.mid(colon + 1).toString());
    }
    if (rest.endsWith(u'\0'))
        rest.chop(1);
    frame.body = rest.toString();
    m_frames << frame;
    Q_EMIT frameReceived(frame);

    if (frame.command == QLatin1String("CONNECT") && answerConnect)
        sendFrame(frameText(QStringLiteral("CONNECTED"), {{QStringLiteral("version"), QStringLiteral("1.2")}}));
}

QString FakeStompBroker::frameText(const QString& command, const StompHeaders& headers, const QString& body)
{
    QString text = command + u'\n';
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        text += it.key() + u':' + it.value() + u'\n';
    return text + u'\n' + body + QChar(u'\0');
}

void FakeStompBroker::sendMessage(const QString& destination, const QString& body, const StompHeaders& headers)
{
    StompHeaders all{{QStringLiteral("destination"), destination},
                     {QStringLiteral("subscription"), destination},
                     {QStringLiteral("message-id"), QStringLiteral("message-%1").arg(++m_messageCount)}};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        all.insert(it.key(), it.value());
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
    sendText(text + afterNul);
}

void FakeStompBroker::sendText(const QString& text)
{
    if (m_client)
        m_client->sendTextMessage(text);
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
