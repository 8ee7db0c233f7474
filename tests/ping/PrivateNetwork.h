#pragma once

// What the ICMP tests may do inside the network namespace that in-private-netns.sh made for
// them. Every operation here first checks that the process really runs in a namespace other
// than the one it was started from; outside one they do nothing and say why.

#include "ping/IcmpSocket.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace PrivateNetwork {

inline QString ownNamespace()
{
    char target[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/net", target, sizeof target - 1);
    return n > 0 ? QString::fromLatin1(target, int(n)) : QString();
}

// Empty when the test runs in a namespace of its own; else why not.
inline QString unavailableReason()
{
    const QString outer = qEnvironmentVariable("KORVALENT_TEST_NETNS_OUTER");
    if (outer.isEmpty())
        return qEnvironmentVariable("KORVALENT_TEST_NETNS_UNAVAILABLE",
                                    QStringLiteral("not started inside a private network namespace"));
    const QString own = ownNamespace();
    if (own.isEmpty() || own == outer)
        return QStringLiteral("still in the network namespace the test was started from");
    return QString();
}

// Routed into loopback inside the namespace, where nothing answers. Outside the namespace
// the empty name, which resolves to nothing, so that nothing is ever sent there.
inline QString silentHost()
{
    return unavailableReason().isEmpty() ? QStringLiteral("198.51.100.7") : QString();
}

// Without a route inside the namespace: a send to it fails. Outside, the empty name.
inline QString unroutedHost()
{
    return unavailableReason().isEmpty() ? QStringLiteral("203.0.113.7") : QString();
}

// Allows or refuses unprivileged ICMP datagram sockets in the private namespace, so that a
// test can pick which kind of socket the pinger gets. False outside the namespace.
inline bool allowDatagramSockets(bool allow)
{
    if (!unavailableReason().isEmpty())
        return false;
    static const QByteArray allowed = [] {
        QFile f(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }();
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray range = allow ? allowed : QByteArray("1 0");
    return f.write(range + '\n') > 0 && f.flush();
}

// Why no ICMP socket can be opened here; empty when one can.
inline QString socketUnavailableReason()
{
    const auto socket = IcmpSocket::open(0, std::nullopt);
    if (socket.ok())
        return QString();
    return QStringLiteral("no ICMP socket on this machine: %1").arg(socket.error().localizedDescription());
}

} // namespace PrivateNetwork
