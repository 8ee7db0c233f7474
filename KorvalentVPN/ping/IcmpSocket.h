#pragma once

#include "ping/PingTypes.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

struct sockaddr_in;
class QSocketNotifier;
class RawIcmpChannel;

// An IPv4 ICMP endpoint for one pinger's echoes. Every datagram it hands over starts with an
// IPv4 header, whichever kind of socket the system allowed.
//
// The unprivileged ICMP datagram socket is tried first (allowed where net.ipv4.ping_group_range
// holds the user's group), a raw ICMP socket second (root or CAP_NET_RAW).
// - A datagram socket is the endpoint's own. The kernel writes the socket's local port into
//   every request's identifier field and delivers only the replies that carry it, without
//   their IPv4 header: `localIdentifier` gives that port, and a header is built in front of
//   each reply from what the kernel reports (source, destination, protocol 1, the TTL).
// - A raw socket sees a copy of every ICMP message the host receives, so one raw socket per
//   pinger would multiply every reply by the number of pingers. All raw endpoints therefore
//   share one raw socket, opened with the first and closed with the last; it hands each echo
//   reply, header and all, to the endpoints whose identifier the reply carries. Other ICMP
//   messages, among them the requests the host sends itself, reach no endpoint.
//
// Main thread only; the receiver is called from the event loop.
class IcmpSocket
{
public:
    enum class Kind { datagram, raw };
    // Gets each datagram for this endpoint. The endpoint may be destroyed from inside the call.
    using Receiver = std::function<void(const QByteArray& datagram)>;

    // An endpoint of the first kind the system allows; socketNil when it allows neither, and
    // socketOptionsSetError when an option cannot be set. identifier is what a raw endpoint's
    // replies carry; a datagram endpoint gets its own (localIdentifier). timeToLive sets the
    // IP time-to-live of the requests.
    static Fallible<std::unique_ptr<IcmpSocket>> open(quint16 identifier, std::optional<int> timeToLive);

    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    Kind kind() const { return m_kind; }
    // The identifier the kernel puts into a datagram endpoint's requests; none for raw.
    std::optional<quint16> localIdentifier() const { return m_localIdentifier; }

    void setReceiver(Receiver receiver);

    enum class SendResult { success, error, timeout };
    // Sends one ICMP message without waiting: a full send buffer counts as a time-out.
    SendResult send(const QByteArray& message, const sockaddr_in& destination);

private:
    friend class RawIcmpChannel;
    struct Subscription;
    IcmpSocket(Kind kind) : m_kind(kind) {}
    void onReadable();

    Kind m_kind;
    std::optional<quint16> m_localIdentifier;
    std::optional<int> m_timeToLive;
    // Datagram endpoints: the socket and its watcher.
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    Receiver m_receiver;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Raw endpoints: the shared socket and this endpoint's place in it.
    std::shared_ptr<RawIcmpChannel> m_channel;
    std::shared_ptr<Subscription> m_subscription;
};
