#include "ping/IcmpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Largest IPv4 datagram; nothing the kernel delivers on an ICMP socket is longer.
constexpr size_t maxDatagram = 65535;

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

} // namespace

Fallible<std::unique_ptr<IcmpSocket>> IcmpSocket::open(std::optional<int> timeToLive)
{
    Kind kind = Kind::datagram;
    int fd = openSocket(SOCK_DGRAM);
    if (fd < 0) {
        kind = Kind::raw;
        fd = openSocket(SOCK_RAW);
    }
    if (fd < 0)
        return PingError::of(PingError::Kind::socketNil);
    std::unique_ptr<IcmpSocket> socket(new IcmpSocket(fd, kind));

    if (timeToLive) {
        const int ttl = *timeToLive;
        const int rc = ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        if (rc != 0)
            return PingError::socketOptionsSetError(rc);
    }

    if (kind == Kind::datagram) {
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

        // What the header view in front of each reply is built from.
        const int on = 1;
        rc = ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        if (rc == 0)
            rc = ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        if (rc != 0)
            return PingError::socketOptionsSetError(rc);
    }
    return socket;
}

IcmpSocket::~IcmpSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool IcmpSocket::filterEchoReplies(quint16 identifier)
{
    if (m_kind != Kind::raw)
        return false;
    // Raw ICMP sockets see the IPv4 header first: X = its length, then the ICMP type at X and
    // the identifier at X + 4 (loaded in network order, as BPF compares).
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(ICMPType::EchoReply), 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{};
    program.len = sizeof code / sizeof code[0];
    program.filter = code;
    return ::setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

IcmpSocket::SendResult IcmpSocket::send(const QByteArray& message, const sockaddr_in& destination)
{
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    } while (sent < 0 && errno == EINTR);
    if (sent == message.size())
        return SendResult::success;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return SendResult::timeout;
    return SendResult::error;
}

std::optional<QByteArray> IcmpSocket::receive()
{
    // One buffer per thread, large enough for any IPv4 datagram and a header view in front.
    thread_local std::vector<quint8> buffer(IPHeader::size + maxDatagram);
    const bool needsHeader = m_kind == Kind::datagram;
    quint8* data = buffer.data() + (needsHeader ? IPHeader::size : 0);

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
        n = ::recvmsg(m_fd, &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    if (!needsHeader)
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
