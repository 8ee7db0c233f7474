/*
 * A minimal HTTP/1.1 server driven entirely by Qt signals. accept takes each new socket and tracks
 * it in m_connections with its own buffer and busy flag. readFrom parses one complete request out
 * of that buffer, records it and passes it to answer. answer picks a canned or fallback reply and,
 * at once or after a delay, hands it to write. While a reply is pending, busy stops further
 * parsing; clearing it re-queues readFrom for any pipelined bytes, so each connection is answered
 * strictly in order.
 */
#include "support/TestHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct TestHttpServer::Connection {
    QByteArray buffer;
    // Shared by the readFrom and answer paths through a shared_ptr, so a delayed reply still
    // reaches the same state.
    bool busy = false; // a request is being answered; later bytes wait in the buffer
};

namespace {
// For example, "GET" and "/a" give the key "GET /a". The query is never part of the key.
QByteArray replyKey(const QByteArray& method, const QByteArray& path)
{
    return method + ' ' + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Any status missing from this list still gets a well-formed status line, e.g. "HTTP/1.1 418
    // Status".
    default: return "Status";
    }
}
}

QByteArray TestHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& field : headers) {
        // Linear and case-insensitive, and the first match wins, so a duplicated field returns its
        // earliest value.
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

bool TestHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> TestHttpServer::Request::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& field : headers)
        names << field.first;
    return names;
}

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
{
}

TestHttpServer::~TestHttpServer()
{
    close();
}

bool TestHttpServer::listen(quint16 port)
{
    // Listening again first drops every existing connection and the old server, so the state never
    // mixes two listeners.
    close();
    m_tls = false;
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::accept);
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool TestHttpServer::listenTls(const QList<QSslCertificate>& chain, const QSslKey& key, quint16 port)
{
    close();
    m_tls = true;
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // The server asks nothing of the client, so clients without a certificate can connect.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    m_server = std::move(server);
    // A QSslServer queues a connection only once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::accept);
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

void TestHttpServer::close()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // The signals are cut before abort, so the disconnected handler does not modify
        // m_connections during this loop or schedule a second deleteLater.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
    m_connections.clear();
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

quint16 TestHttpServer::port() const
{
    // 0 when not listening, which makes url() give port 0.
    return m_server ? m_server->serverPort() : 0;
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

void TestHttpServer::setReply(const QByteArray& method, const QByteArray& path, const Reply& reply)
{
    m_replies.insert(replyKey(method, path), {reply});
}

void TestHttpServer::setReplies(const QByteArray& method, const QByteArray& path, const QList<Reply>& replies)
{
    // An empty list removes the entry, so that method and path fall back to m_fallback.
    if (replies.isEmpty())
        m_replies.remove(replyKey(method, path));
    else
        m_replies.insert(replyKey(method, path), replies);
}

void TestHttpServer::setFallbackReply(const Reply& reply)
{
    m_fallback = reply;
}

void TestHttpServer::clearReplies()
{
    m_replies.clear();
}

QList<TestHttpServer::Request> TestHttpServer::requests(const QByteArray& method, const QByteArray& path) const
{
    QList<Request> matching;
    // Matches the path only, ignoring the query, the same way canned replies are chosen.
    for (const Request& r : m_requests) {
        if (r.method == method && r.path == path)
            matching << r;
    }
    return matching;
}

void TestHttpServer::accept()
{
    // Drains every connection queued so far, because one signal can stand for several of them.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // Detaching from the server means resetting m_server in close() does not delete the
        // sockets; their lifetime follows deleteLater alone.
        socket->setParent(nullptr);
        m_connections.insert(socket, std::make_shared<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would never raise it again, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

// Parses whole requests out of the connection's buffer; a request whose head or body has not
// fully arrived waits for more bytes. Bodies are delimited by Content-Length (the client
// under test never sends chunked bodies).
void TestHttpServer::readFrom(QTcpSocket* socket)
{
    const auto connection = m_connections.value(socket);
    // The socket may already have been dropped by close() or the disconnected handler.
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    // Bytes that arrive while a reply is pending only accumulate; answer resumes parsing later.
    if (connection->busy)
        return;
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Lines are split on '\n' alone. The request line is trimmed, and header lines lose a trailing
    // '\r' below.
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    // For example, "GET /a/b?x=1&y=2 HTTP/1.1" gives the path "/a/b" and the query "x=1&y=2".
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped rather than recorded.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // For example, headEnd 40 and Content-Length 5 give a total of 49 bytes (40 head, 4 for the
    // blank line, 5 body). With fewer buffered bytes, the call waits for more.
    const qsizetype total = headEnd + 4 + contentLength;
    if (connection->buffer.size() < total)
        return;
    request.body = connection->buffer.mid(headEnd + 4, contentLength);
    // Only this request's bytes are removed, so a pipelined request behind it stays buffered.
    connection->buffer.remove(0, total);
    connection->busy = true;
    m_requests.append(request);
    // Listeners see the request before any reply is written, and it is already in m_requests.
    Q_EMIT requestReceived(request);
    answer(socket, request);
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    Reply reply = m_fallback;
    const auto canned = m_replies.find(replyKey(request.method, request.path));
    if (canned != m_replies.end()) {
        // With the queue [A, B], the first request gets A and A is removed. Every later request
        // gets B, because the last entry is never removed.
        reply = canned->first();
        if (canned->size() > 1)
            canned->removeFirst();
    }
    // A delayed reply can outlive its socket, so the lambda holds a guarded pointer instead of the
    // raw one.
    const QPointer<QTcpSocket> guarded(socket);
    auto respond = [this, guarded, reply] {
        // Also skips sockets that close() or the disconnected handler has stopped tracking, even
        // if the object still exists.
        if (!guarded || !m_connections.contains(guarded.data()))
            return;
        if (reply.drop) {
            // busy is not cleared here because the connection itself is gone.
            guarded->abort();
            return;
        }
        write(guarded.data(), reply);
        const auto connection = m_connections.value(guarded.data());
        connection->busy = false;
        // Queued rather than direct, so parsing the next pipelined request does not nest inside
        // this reply.
        if (!connection->buffer.isEmpty())
            QMetaObject::invokeMethod(this, [this, guarded] {
                if (guarded)
                    readFrom(guarded.data());
            }, Qt::QueuedConnection);
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, respond);
    else
        respond();
}

void TestHttpServer::write(QTcpSocket* socket, const Reply& reply)
{
    // For example, status 204 gives "HTTP/1.1 204 No Content\r\n".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& field : reply.headers)
        head += field.first + ": " + field.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // The body length is always stated and the connection kept open, so the client can send its
    // next request on the same socket.
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + reply.body);
}
