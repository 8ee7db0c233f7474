/*
 * Serves one misbehaving reply per connection from a background thread, using raw POSIX sockets on
 * loopback. start() binds an ephemeral port and launches run(). run() accepts one connection at a
 * time and passes it to serve(). serve() reads the request head and writes the reply for the
 * chosen mode through sendAll(), which counts body bytes into m_sent. The destructor sets m_stop,
 * which every poll loop checks at least every 50 ms; it then joins the thread and only afterwards
 * closes the listening socket.
 */
#include "support/EndlessHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Small kernel send buffers keep the count close to what the client actually took.
constexpr int kSendBuffer = 64 * 1024;
// Each endless chunk carries 65536 bytes of spaces.
constexpr size_t kChunk = 64 * 1024;
// The longest time any loop waits before it looks at m_stop again.
constexpr int kPollMs = 50;
}

EndlessHttpServer::EndlessHttpServer(Mode mode)
    : m_mode(mode)
{
}

EndlessHttpServer::~EndlessHttpServer()
{
    // The thread must see the stop flag and finish before the listening socket is closed under it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool EndlessHttpServer::start()
{
    // A failing bind or listen below returns false but leaves this descriptor open; the destructor
    // closes it.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads the chosen port back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 8) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

QString EndlessHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void EndlessHttpServer::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // Timeouts and errors simply loop, which rechecks m_stop.
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        // Serving is serial: a second client waits in the backlog until this connection is closed.
        serve(fd);
        ::close(fd);
    }
}

// Sends everything, waiting for room; false once the client is gone or the server stops.
bool EndlessHttpServer::sendAll(int fd, const char* data, size_t size, bool body)
{
    while (size > 0) {
        // Checked on every pass, including the passes where the socket has no room.
        if (m_stop)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready == 0)
            continue;
        if (ready < 0 || (p.revents & (POLLERR | POLLHUP)))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE;
        // MSG_DONTWAIT keeps send from blocking past a stop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        // Only body bytes count; status lines and headers are left out of m_sent.
        if (body)
            m_sent += n;
        data += n;
        size -= size_t(n);
    }
    return true;
}

void EndlessHttpServer::serve(int fd)
{
    // The request's head; its body, if any, is never read.
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head. A peer that closes or fails first is not
    // counted as a request.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (m_stop)
            return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, size_t(n));
    }
    ++m_requests;

    // Whether the client has closed its end (or reset the connection).
    const auto clientGone = [fd] {
        pollfd p{fd, POLLIN, 0};
        // With no data pending and no hangup the client counts as present. Otherwise either a
        // hangup flag or a recv result of 0 (end of stream) or less means the client is gone.
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char probe;
        return (p.revents & (POLLERR | POLLHUP)) || ::recv(fd, &probe, 1, MSG_DONTWAIT) <= 0;
    };

    bool alive = true;
    switch (m_mode) {
    case Mode::endless: {
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        alive = sendAll(fd, start.data(), start.size(), false);
        char size[32];
        // For 65536 bytes the size line is "10000\r\n", the hexadecimal chunk size that chunked
        // encoding requires.
        const int sizeLength = std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
        std::string chunk(size, size_t(sizeLength));
        chunk.append(kChunk, ' ');
        chunk.append("\r\n");
        // Only a failed send or a stop ends the stream; there is never a terminating zero-size
        // chunk.
        while (alive && !m_stop)
            alive = sendAll(fd, chunk.data(), chunk.size(), true);
        break;
    }
    case Mode::announced: {
        // 2147483648 bytes announced and none sent; the loop just watches for the client to close.
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2147483648\r\n\r\n";
        alive = sendAll(fd, start.data(), start.size(), false);
        while (alive && !m_stop && !clientGone())
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        break;
    }
    case Mode::drip: {
        const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
        alive = sendAll(fd, start.data(), start.size(), false);
        for (int i = 0; alive && !m_stop && i < 1000; ++i) {
            alive = sendAll(fd, " ", 1, true);
            // Four checks 50 ms apart give one byte about every 200 ms, and a close is noticed
            // within 50 ms.
            for (int t = 0; alive && t < 4; ++t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                alive = !clientGone();
            }
        }
        break;
    }
    }
    // Counts the connection as ended by the client, or finished, unless the server itself is
    // stopping.
    if (!m_stop)
        ++m_closed;
}
