#include "ping/IcmpSocket.h"

#include <QList>
#include <QMultiHash>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Largest IPv4 datagram; nothing the kernel delivers on an ICMP socket is longer.
constexpr size_t maxDatagram = 65535;
// Datagrams read per wake-up, so that a flood cannot hold the event loop.
constexpr int datagramsPerWakeUp = 128;
// Receive buffer of the shared raw socket: it takes the replies of every raw endpoint at once.
constexpr int sharedReceiveBuffer = 4 * 1024 * 1024;

int openSocket(int type)
{
    return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
}

quint16 headerChecksum(const quint8* header)
{
    quint32 sum = 0;
    for (int i = 0; i < IPHeader::size; i += 2)
        sum += quint32(header[i]) << 8 | header[i + 1];
    while (sum > 0xFFFF)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return quint16(~sum);
}

// The next waiting datagram of fd, with a built IPv4 header in front when withHeader; none
// when nothing waits.
std::optional<QByteArray> receiveFrom(int fd, bool withHeader)
{
    // One buffer per thread, large enough for any IPv4 datagram and a header in front.
    thread_local std::vector<quint8> buffer(IPHeader::size + maxDatagram);
    quint8* data = buffer.data() + (withHeader ? IPHeader::size : 0);

    sockaddr_in from{};
    iovec iov{data, maxDatagram};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;

    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    if (!withHeader)
        return QByteArray(reinterpret_cast<const char*>(data), qsizetype(n));

    quint8 ttl = 0;
    in_addr destination{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP)
            continue;
        if (c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int value = 0;
            std::memcpy(&value, CMSG_DATA(c), sizeof value);
            ttl = quint8(value);
        } else if (c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = info.ipi_addr;
        }
    }

    quint8* header = buffer.data();
    const quint16 totalLength = htons(quint16(qMin<size_t>(size_t(n) + IPHeader::size, 0xFFFF)));
    std::memset(header, 0, IPHeader::size);
    header[0] = 0x45; // version 4, five 32-bit words
    std::memcpy(header + 2, &totalLength, 2);
    header[8] = ttl;
    header[9] = IPPROTO_ICMP;
    std::memcpy(header + 12, &from.sin_addr, 4);
    std::memcpy(header + 16, &destination, 4);
    const quint16 checksum = htons(headerChecksum(header));
    std::memcpy(header + 10, &checksum, 2);
    return QByteArray(reinterpret_cast<const char*>(header), qsizetype(n) + IPHeader::size);
}

// Sends message to destination; with a time-to-live it rides along with this one message.
IcmpSocket::SendResult sendTo(int fd, const QByteArray& message, const sockaddr_in& destination,
                              std::optional<int> timeToLive)
{
    iovec iov{const_cast<char*>(message.constData()), size_t(message.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&destination);
    msg.msg_namelen = sizeof destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (timeToLive) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_TTL;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        const int ttl = *timeToLive;
        std::memcpy(CMSG_DATA(c), &ttl, sizeof ttl);
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent == message.size())
        return IcmpSocket::SendResult::success;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return IcmpSocket::SendResult::timeout;
    return IcmpSocket::SendResult::error;
}

// The identifier of an echo reply behind its IPv4 header; none for anything else.
std::optional<quint16> echoReplyIdentifier(const QByteArray& datagram)
{
    if (datagram.size() < IPHeader::size)
        return std::nullopt;
    const int offset = (quint8(datagram[0]) & 0x0F) * 4;
    if (datagram.size() < offset + 8 || quint8(datagram[offset]) != quint8(ICMPType::EchoReply))
        return std::nullopt;
    return quint16(quint8(datagram[offset + 4]) << 8 | quint8(datagram[offset + 5]));
}

} // namespace

struct IcmpSocket::Subscription {
    quint16 identifier = 0;
    Receiver receiver;
    bool active = true;
};

// The process's one raw ICMP socket, shared by every raw endpoint and closed with the last.
class RawIcmpChannel : public std::enable_shared_from_this<RawIcmpChannel>
{
public:
    static Fallible<std::shared_ptr<RawIcmpChannel>> acquire()
    {
        if (std::shared_ptr<RawIcmpChannel> channel = current().lock())
            return channel;
        const int fd = openSocket(SOCK_RAW);
        if (fd < 0)
            return PingError::of(PingError::Kind::socketNil);
        std::shared_ptr<RawIcmpChannel> channel(new RawIcmpChannel(fd));
        current() = channel;
        return channel;
    }

    ~RawIcmpChannel()
    {
        QObject::disconnect(m_notifier, nullptr, nullptr, nullptr);
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // possibly inside its own signal
        ::close(m_fd);
    }

    int descriptor() const { return m_fd; }

    void subscribe(const std::shared_ptr<IcmpSocket::Subscription>& s) { m_subscriptions.insert(s->identifier, s); }
    void unsubscribe(const std::shared_ptr<IcmpSocket::Subscription>& s)
    {
        s->active = false;
        m_subscriptions.remove(s->identifier, s);
    }

private:
    explicit RawIcmpChannel(int fd) : m_fd(fd)
    {
        // Only echo replies are of interest: the kernel drops every other ICMP type here.
        icmp_filter filter{};
        filter.data = ~(1u << quint8(ICMPType::EchoReply));
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        // Room for the replies of every endpoint; beyond the system's limit where allowed.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &sharedReceiveBuffer, sizeof sharedReceiveBuffer) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &sharedReceiveBuffer, sizeof sharedReceiveBuffer);

        m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { onReadable(); });
    }

    static std::weak_ptr<RawIcmpChannel>& current()
    {
        static std::weak_ptr<RawIcmpChannel> channel;
        return channel;
    }

    void onReadable()
    {
        const std::shared_ptr<RawIcmpChannel> self = shared_from_this(); // endpoints may go meanwhile
        for (int i = 0; i < datagramsPerWakeUp; ++i) {
            const std::optional<QByteArray> datagram = receiveFrom(m_fd, false);
            if (!datagram)
                break;
            const std::optional<quint16> identifier = echoReplyIdentifier(*datagram);
            if (!identifier)
                continue;
            const QList<std::shared_ptr<IcmpSocket::Subscription>> receivers = m_subscriptions.values(*identifier);
            for (const auto& s : receivers) {
                if (!s->active || !s->receiver)
                    continue;
                const IcmpSocket::Receiver receiver = s->receiver; // the endpoint may go inside
                receiver(*datagram);
            }
        }
    }

    int m_fd;
    QSocketNotifier* m_notifier = nullptr;
    QMultiHash<quint16, std::shared_ptr<IcmpSocket::Subscription>> m_subscriptions;
};

Fallible<std::unique_ptr<IcmpSocket>> IcmpSocket::open(quint16 identifier, std::optional<int> timeToLive)
{
    const int fd = openSocket(SOCK_DGRAM);
    if (fd < 0) {
        Fallible<std::shared_ptr<RawIcmpChannel>> channel = RawIcmpChannel::acquire();
        if (!channel.ok())
            return channel.error();
        std::unique_ptr<IcmpSocket> socket(new IcmpSocket(Kind::raw));
        socket->m_timeToLive = timeToLive;
        socket->m_channel = channel.value();
        socket->m_subscription = std::make_shared<Subscription>();
        socket->m_subscription->identifier = identifier;
        socket->m_channel->subscribe(socket->m_subscription);
        return socket;
    }

    std::unique_ptr<IcmpSocket> socket(new IcmpSocket(Kind::datagram));
    socket->m_fd = fd;
    if (timeToLive) {
        const int ttl = *timeToLive;
        const int rc = ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        if (rc != 0)
            return PingError::socketOptionsSetError(rc);
    }
    // Bind now so that the identifier the kernel will use is known before the first send.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    if (rc == 0)
        rc = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    if (rc != 0)
        return PingError::socketOptionsSetError(rc);
    socket->m_localIdentifier = ntohs(local.sin_port);
    // What the header in front of each reply is built from.
    const int on = 1;
    rc = ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    if (rc == 0)
        rc = ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (rc != 0)
        return PingError::socketOptionsSetError(rc);

    socket->m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
    QObject::connect(socket->m_notifier, &QSocketNotifier::activated, socket->m_notifier,
                     [s = socket.get()] { s->onReadable(); });
    return socket;
}

IcmpSocket::~IcmpSocket()
{
    if (m_notifier) {
        // Possibly inside the notifier's own signal: never delete it directly.
        QObject::disconnect(m_notifier, nullptr, nullptr, nullptr);
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_channel)
        m_channel->unsubscribe(m_subscription);
}

void IcmpSocket::setReceiver(Receiver receiver)
{
    if (m_subscription)
        m_subscription->receiver = receiver;
    m_receiver = std::move(receiver);
}

void IcmpSocket::onReadable()
{
    const std::weak_ptr<int> alive = m_alive;
    for (int i = 0; i < datagramsPerWakeUp; ++i) {
        const std::optional<QByteArray> datagram = receiveFrom(m_fd, true);
        if (!datagram)
            break;
        const Receiver receiver = m_receiver; // this endpoint may go inside
        if (receiver)
            receiver(*datagram);
        if (alive.expired())
            return;
    }
}

IcmpSocket::SendResult IcmpSocket::send(const QByteArray& message, const sockaddr_in& destination)
{
    if (m_channel)
        return sendTo(m_channel->descriptor(), message, destination, m_timeToLive);
    return sendTo(m_fd, message, destination, std::nullopt); // the socket carries the time-to-live
}
