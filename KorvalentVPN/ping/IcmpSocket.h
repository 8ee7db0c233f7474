#pragma once

#include "ping/PingTypes.h"

#include <QByteArray>
#include <memory>
#include <optional>

struct sockaddr_in;

// An IPv4 ICMP socket for echoes, as the pinger needs it: every datagram it hands over starts
// with an IPv4 header, whichever kind of socket the system allowed.
//
// The unprivileged ICMP datagram socket is tried first (allowed where net.ipv4.ping_group_range
// holds the user's group), a raw ICMP socket second (root or CAP_NET_RAW).
// - On a datagram socket the kernel writes the socket's local port into every request's
//   identifier field and delivers only the replies that carry it, without their IPv4 header.
//   `localIdentifier` gives that port, and `receive` builds a header in front of each reply
//   from what the kernel reports: source and destination, protocol 1, the TTL.
// - A raw socket gets a copy of every ICMP message the host receives, among them the
//   requests it sent itself when the destination is local. `filterEchoReplies` lets only
//   echo replies with the given identifier through, so that a socket sees the traffic of its
//   own pinger alone.
//
// Non-blocking; the owner watches `descriptor` for reading. Closed when destroyed.
class IcmpSocket
{
public:
    enum class Kind { datagram, raw };

    // A socket of the first kind the system allows; socketNil when it allows neither, and
    // socketOptionsSetError when an option cannot be set. timeToLive sets IP_TTL.
    static Fallible<std::unique_ptr<IcmpSocket>> open(std::optional<int> timeToLive);

    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    Kind kind() const { return m_kind; }
    int descriptor() const { return m_fd; }
    // The identifier the kernel puts into this datagram socket's requests; none for raw.
    std::optional<quint16> localIdentifier() const { return m_localIdentifier; }

    // Raw sockets only; answers whether the filter is in place (the socket works without it).
    bool filterEchoReplies(quint16 identifier);

    enum class SendResult { success, error, timeout };
    // Sends one ICMP message without waiting: a full send buffer counts as a time-out.
    SendResult send(const QByteArray& message, const sockaddr_in& destination);

    // The next waiting datagram with its IPv4 header in front; none when nothing waits.
    std::optional<QByteArray> receive();

private:
    IcmpSocket(int fd, Kind kind) : m_fd(fd), m_kind(kind) {}

    int m_fd = -1;
    Kind m_kind;
    std::optional<quint16> m_localIdentifier;
};
