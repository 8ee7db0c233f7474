#include "ping/IcmpPinger.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <cstring>

// The echo request on the wire and the judgement of a received datagram. Everything here
// reads only the bytes it is given.

namespace {

// A datagram shorter than an IPv4 header and a full echo header cannot be a reply.
constexpr int minimumReplyLength = IPHeader::size + EchoPacketHeader::size;
constexpr quint8 icmpProtocol = 1;

quint16 hostWord(const quint8* bytes)
{
    quint16 word;
    std::memcpy(&word, bytes, 2);
    return word;
}

} // namespace

Fallible<quint16> IcmpPinger::checksum(const EchoPacketHeader& header, std::span<const quint8> filler)
{
    const size_t payloadLength = header.fingerprint.size() + filler.size();
    if (payloadLength % 2 != 0)
        return PingError::of(PingError::Kind::unexpectedPayloadLength);

    // Words are summed in host order as they lie in the message; the complement written back
    // in host order gives the bytes of the Internet checksum. The checksum field takes no part.
    const quint8 typeAndCode[2] = {header.type, header.code};
    quint64 sum = hostWord(typeAndCode);
    sum += header.identifier;
    sum += header.sequenceNumber;
    for (size_t i = 0; i < header.fingerprint.size(); i += 2)
        sum += hostWord(header.fingerprint.data() + i);
    for (size_t i = 0; i < filler.size(); i += 2)
        sum += hostWord(filler.data() + i);

    while (sum > 0xFFFF)
        sum = (sum >> 16) + (sum & 0xFFFF);
    if (sum == 0xFFFF)
        return PingError::of(PingError::Kind::checksumOutOfBounds);
    return quint16(~sum & 0xFFFF);
}

Fallible<QByteArray> IcmpPinger::makeEchoRequest(quint16 identifier, quint16 sequenceNumber,
                                                 const Fingerprint& fingerprint, int payloadSize)
{
    EchoPacketHeader header;
    header.type = quint8(ICMPType::EchoRequest);
    header.code = 0;
    header.checksum = 0;
    header.identifier = qToBigEndian(identifier);
    header.sequenceNumber = qToBigEndian(sequenceNumber);
    header.fingerprint = fingerprint;

    const int fillerLength = payloadSize - int(fingerprint.size());
    QByteArray filler;
    if (fillerLength > 0) {
        filler.resize(fillerLength);
        for (char& byte : filler)
            byte = char(QRandomGenerator::system()->generate64() & 0xFF);
    }

    const auto fillerBytes = std::span(reinterpret_cast<const quint8*>(filler.constData()), size_t(filler.size()));
    const Fallible<quint16> sum = checksum(header, fillerBytes);
    if (!sum.ok())
        return sum.error();
    header.checksum = sum.value();

    QByteArray request(EchoPacketHeader::size, Qt::Uninitialized);
    header.write(reinterpret_cast<quint8*>(request.data()));
    return request + filler;
}

std::optional<int> IcmpPinger::echoHeaderOffset(std::span<const quint8> datagram)
{
    if (datagram.size() < size_t(minimumReplyLength))
        return std::nullopt;
    const int version = datagram[0] >> 4;
    const int offset = (datagram[0] & 0x0F) * 4;
    if (version != 4 || datagram[9] != icmpProtocol || offset < IPHeader::size)
        return std::nullopt;
    if (datagram.size() < size_t(offset + EchoPacketHeader::size))
        return std::nullopt;
    return offset;
}

Fallible<bool> IcmpPinger::validateResponse(std::span<const quint8> datagram, const EchoExpectation& expected)
{
    if (datagram.size() < size_t(minimumReplyLength))
        return PingError::invalidLength(int(datagram.size()));
    // An IPv4 header that claims fewer than its 20 fixed bytes would put the echo inside the
    // header itself: refused like a datagram too short to hold both.
    if (datagram[0] >> 4 == 4 && (datagram[0] & 0x0F) * 4 < IPHeader::size)
        return PingError::invalidLength(int(datagram.size()));
    const std::optional<int> offset = echoHeaderOffset(datagram);
    if (!offset)
        return PingError::of(PingError::Kind::invalidHeaderOffset);

    const EchoPacketHeader header = EchoPacketHeader::read(datagram.data() + *offset);
    const std::span<const quint8> filler = datagram.subspan(size_t(*offset + EchoPacketHeader::size));

    // Another pinger's echo: nothing else about it is our business.
    if (header.fingerprint != expected.fingerprint)
        return false;

    const Fallible<quint16> computed = checksum(header, filler);
    if (!computed.ok())
        return computed.error();
    if (header.checksum != computed.value())
        return PingError::checksumMismatch(header.checksum, computed.value());
    if (header.type != quint8(ICMPType::EchoReply))
        return PingError::invalidType(header.type);
    if (header.code != 0)
        return PingError::invalidCode(header.code);
    if (qFromBigEndian(header.identifier) != expected.identifier)
        return PingError::identifierMismatch(header.identifier, expected.identifier);

    const quint16 sequence = qFromBigEndian(header.sequenceNumber);
    if (sequence == expected.sequenceIndex)
        return true;
    if (expected.erroredIndices.contains(int(sequence)))
        return false; // a late reply to an echo already reported as failed
    return PingError::invalidSequenceIndex(sequence, expected.sequenceIndex);
}

Fallible<QByteArray> IcmpPinger::makeEchoRequest(quint16 identifier, quint16 sequenceNumber) const
{
    return makeEchoRequest(identifier, sequenceNumber, m_fingerprint, m_configuration.payloadSize);
}

Fallible<bool> IcmpPinger::validateResponse(const QByteArray& datagram) const
{
    const EchoExpectation expected{m_identifier, m_fingerprint, m_sequenceIndex, m_erroredIndices};
    return validateResponse(std::span(reinterpret_cast<const quint8*>(datagram.constData()), size_t(datagram.size())),
                            expected);
}
