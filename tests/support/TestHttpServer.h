#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrlQuery>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or over TLS.
//
// Replies are canned per method and path (the path without its query): status, body, extra
// header fields, an optional delay, or a dropped connection instead of a reply; a list of
// them answers successive requests in turn. A request
// that matches no canned reply gets the fallback (404 with an empty body unless changed).
// Every request is recorded as it arrived: method, path, raw query, header fields in the
// order they were sent, and body.
//
//     TestHttpServer server;
//     QVERIFY(server.listen());
//     server.setReply("GET", "/api/v1/system/", {200, R"({"mainAd":"x"})"});
//     ... point the client at server.url("/") ...
//     QTRY_COMPARE(server.requests("GET", "/api/v1/system/").size(), 1);
//
// Main thread only. Keep-alive connections are served one request at a time.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        // Extra header fields; "Content-Length" and "Connection" are always sent.
        QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
        // Milliseconds to wait before replying (or before dropping).
        int delayMs = 0;
        // Close the connection instead of replying: the client sees no HTTP response.
        bool drop = false;
    };

    struct Request {
        QByteArray method;
        QByteArray path;  // as sent, without the query, not decoded
        QByteArray query; // as sent, without "?", not decoded
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first field of that name (case-insensitive), or a null array.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        // The names of the header fields, in order, as sent.
        QList<QByteArray> headerNames() const;
        QUrlQuery urlQuery() const { return QUrlQuery(QString::fromUtf8(query)); }
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Plain HTTP on 127.0.0.1, on a free port (or the given one).
    bool listen(quint16 port = 0);
    // HTTPS on 127.0.0.1 with this certificate (its chain may follow) and key.
    bool listenTls(const QList<QSslCertificate>& chain, const QSslKey& key, quint16 port = 0);
    void close();

    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", followed by path.
    QString url(const QString& path = QString()) const;

    void setReply(const QByteArray& method, const QByteArray& path, const Reply& reply);
    // Replies for successive requests to the same method and path; the last one repeats.
    void setReplies(const QByteArray& method, const QByteArray& path, const QList<Reply>& replies);
    void setFallbackReply(const Reply& reply);
    void clearReplies();

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requests(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const TestHttpServer::Request& request);

private:
    struct Connection;
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void write(QTcpSocket* socket, const Reply& reply);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, QList<Reply>> m_replies;
    Reply m_fallback{404, {}, {}, 0, false};
    QList<Request> m_requests;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> m_connections;
};
