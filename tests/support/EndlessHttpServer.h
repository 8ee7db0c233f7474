#pragma once

#include <QString>
#include <atomic>
#include <thread>

// A server on 127.0.0.1 whose every reply misbehaves in one way, to hold a client's reply
// limits against: it never stops sending, it announces a body larger than any cap and then
// says nothing, or it drips its body a byte at a time. It runs on a thread of its own with
// blocking sockets, so it sends as fast as the client takes the bytes, whatever the client's
// event loop is doing, and counts every body byte the kernel accepted from it until the
// client closed the connection.
//
//     EndlessHttpServer server(EndlessHttpServer::Mode::endless);
//     QVERIFY(server.start());
//     ... request server.url("/x") ...
//     QTRY_VERIFY(server.connectionsClosed() == 1);
//     QVERIFY(server.bodyBytesSent() <= cap + EndlessHttpServer::readAheadSlack);
class EndlessHttpServer
{
public:
    // How much more than its cap a client that stops at the cap may have made the server send:
    // Qt's read-ahead (a small buffer in its network thread and one in the reply) and the socket
    // buffers of both ends, which the kernel grows while the client keeps up (together some
    // hundreds of KiB on loopback; the slack leaves them room on a busy machine). A client
    // whose network thread reads without limit takes megabytes more before its cut reaches
    // that thread.
    static constexpr qint64 readAheadSlack = 2 * 1024 * 1024;

    enum class Mode {
        endless,   // 200, chunked, chunk after chunk for ever
        announced, // 200 with a Content-Length of 2 GiB, then silence
        drip,      // 200 with a Content-Length of 1000, then one byte every 200 ms
    };

    explicit EndlessHttpServer(Mode mode);
    ~EndlessHttpServer();

    bool start();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    QString url(const QString& path) const;

    // Body bytes handed to the kernel, over all connections so far.
    qint64 bodyBytesSent() const { return m_sent.load(); }
    // Requests whose head arrived.
    int requestsReceived() const { return m_requests.load(); }
    // Connections that the client closed (or that failed) after their request.
    int connectionsClosed() const { return m_closed.load(); }

private:
    void run();
    void serve(int fd);
    bool sendAll(int fd, const char* data, size_t size, bool body);

    Mode m_mode;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_closed{0};
};
