/*
 * Turns ping errors into diagnostic sentences, maps raw ICMP type bytes to the known types, and
 * copies echo and IPv4 headers between structs and raw byte buffers. It also folds a series of
 * echo responses into loss and round-trip figures. The header copies keep bytes as they lie, so
 * byte-order conversion is left to whoever reads the 16-bit fields. The statistics use only
 * responses without an error.
 */
#include "ping/PingTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QString PingError::localizedDescription() const
{
    // Each sentence fills in only the fields its kind carries; for example, invalidType with
    // received 3 reads "The ICMP message has type 3, not an echo reply."
    switch (kind) {
    case Kind::invalidLength:
        return QStringLiteral("The ICMP reply is too short (%1 bytes).").arg(received);
    case Kind::checksumMismatch:
        return QStringLiteral("The ICMP reply's checksum %1 does not match the computed %2.")
            .arg(received).arg(calculated);
    case Kind::invalidType:
        return QStringLiteral("The ICMP message has type %1, not an echo reply.").arg(received);
    case Kind::invalidCode:
        return QStringLiteral("The ICMP message has code %1, not 0.").arg(received);
    case Kind::identifierMismatch:
        return QStringLiteral("The ICMP reply's identifier %1 is not the expected %2.").arg(received).arg(expected);
    case Kind::invalidSequenceIndex:
        return QStringLiteral("The ICMP reply's sequence number %1 is not the expected %2.")
            .arg(received).arg(expected);
    case Kind::socketOptionsSetError:
        return QStringLiteral("The ICMP socket could not be set up (%1).").arg(err);
    case Kind::responseTimeout:
        return QStringLiteral("The ICMP echo timed out.");
    case Kind::unknownHostError:
        return QStringLiteral("The host could not be resolved.");
    case Kind::addressLookupError:
        return QStringLiteral("The host name lookup failed.");
    case Kind::hostNotFound:
        return QStringLiteral("The host has no IPv4 address.");
    case Kind::addressMemoryError:
        return QStringLiteral("The host address could not be stored.");
    case Kind::requestError:
        return QStringLiteral("The ICMP echo request could not be sent.");
    case Kind::requestTimeout:
        return QStringLiteral("Sending the ICMP echo request timed out.");
    case Kind::checksumOutOfBounds:
        return QStringLiteral("The ICMP checksum is out of bounds.");
    case Kind::unexpectedPayloadLength:
        return QStringLiteral("The ICMP payload has an odd length.");
    case Kind::packageCreationFailed:
        return QStringLiteral("The ICMP echo request could not be built.");
    case Kind::socketNil:
        return QStringLiteral("No ICMP socket could be opened.");
    case Kind::invalidHeaderOffset:
        return QStringLiteral("The datagram carries no usable IPv4 header.");
    }
    // Reached only for a Kind value outside the listed enumerators, such as one made by a cast.
    return QStringLiteral("Unknown ping error.");
}

std::optional<ICMPType> ICMPTypes::fromRawValue(quint8 raw)
{
    // Any other byte, such as 3, gives none, so a caller can reject a message whose type it does
    // not handle.
    switch (raw) {
    case quint8(ICMPType::EchoReply): return ICMPType::EchoReply;
    case quint8(ICMPType::EchoRequest): return ICMPType::EchoRequest;
    default: return std::nullopt;
    }
}

EchoPacketHeader EchoPacketHeader::read(const quint8* bytes)
{
    EchoPacketHeader h;
    h.type = bytes[0];
    h.code = bytes[1];
    // memcpy keeps the 16-bit fields in network order and reads them from any address, aligned or
    // not; the fingerprint fills offsets 8 to 23, the last of the 24 bytes.
    std::memcpy(&h.checksum, bytes + 2, 2);
    std::memcpy(&h.identifier, bytes + 4, 2);
    std::memcpy(&h.sequenceNumber, bytes + 6, 2);
    std::memcpy(h.fingerprint.data(), bytes + 8, 16);
    return h;
}

void EchoPacketHeader::write(quint8* bytes) const
{
    bytes[0] = type;
    bytes[1] = code;
    // The mirror of read: each field goes back byte for byte at the same offset, so a header that
    // is read and written again reproduces its 24 bytes.
    std::memcpy(bytes + 2, &checksum, 2);
    std::memcpy(bytes + 4, &identifier, 2);
    std::memcpy(bytes + 6, &sequenceNumber, 2);
    std::memcpy(bytes + 8, fingerprint.data(), 16);
}

IPHeader IPHeader::read(const quint8* bytes)
{
    IPHeader h;
    // Only the fixed 20 bytes are copied, whatever header length this first byte announces.
    h.versionAndHeaderLength = bytes[0];
    h.differentiatedServices = bytes[1];
    std::memcpy(&h.totalLength, bytes + 2, 2);
    std::memcpy(&h.identification, bytes + 4, 2);
    std::memcpy(&h.flagsAndFragmentOffset, bytes + 6, 2);
    h.timeToLive = bytes[8];
    h.protocol = bytes[9];
    std::memcpy(&h.headerChecksum, bytes + 10, 2);
    std::memcpy(h.sourceAddress.data(), bytes + 12, 4);
    std::memcpy(h.destinationAddress.data(), bytes + 16, 4);
    return h;
}

std::optional<double> PingResult::lossFraction() const
{
    // Without this guard, a series with nothing sent would divide by zero; with 4 sent and 3
    // received the result is 1 - 0.75 = 0.25.
    if (packetsTransmitted == 0)
        return std::nullopt;
    return 1.0 - double(packetsReceived) / double(packetsTransmitted);
}

PingResult PingResult::summarize(const QList<PingResponse>& responses, quint64 packetsTransmitted)
{
    PingResult result;
    result.responses = responses;
    result.packetsTransmitted = packetsTransmitted;

    QList<double> durations;
    for (const PingResponse& r : responses) {
        // A response with an error counts as lost: it adds nothing to packetsReceived or to the
        // round trips.
        if (!r.error)
            durations.append(r.duration);
    }
    result.packetsReceived = quint64(durations.size());
    // With no answered echo, roundtrip stays empty rather than holding zeros.
    if (durations.isEmpty())
        return result;

    Roundtrip rt;
    const auto [lo, hi] = std::minmax_element(durations.cbegin(), durations.cend());
    rt.minimum = *lo;
    rt.maximum = *hi;
    double sum = 0.0;
    for (double d : durations)
        sum += d;
    const double n = double(durations.size());
    rt.average = sum / n;
    double squares = 0.0;
    for (double d : durations)
        squares += (d - rt.average) * (d - rt.average);
    // Divides by n, not n - 1. Durations 0.1 and 0.3 give an average of 0.2, squares of 0.01 +
    // 0.01 = 0.02, 0.02 / 2 = 0.01 and a deviation of 0.1; a single duration gives 0.
    rt.standardDeviation = std::sqrt(squares / n);
    result.roundtrip = rt;
    return result;
}
