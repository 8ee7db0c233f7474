#pragma once

// The vocabulary of the ICMP echo pinger: its errors, the message types, the records read
// from a received datagram, the settings of a series and what a series reports.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

// The error of a probe. Two values are equal when they are the same kind with equal values;
// the fields that a kind does not carry stay 0.
struct PingError {
    enum class Kind {
        invalidLength,          // received: the datagram's length
        checksumMismatch,       // received: the checksum field, calculated: the computed one
        invalidType,            // received: the type
        invalidCode,            // received: the code
        identifierMismatch,     // received: the field as it lies, read in host order; expected
        invalidSequenceIndex,   // received: the sequence number; expected: the current one
        socketOptionsSetError,  // err: the return value of the failing option call
        responseTimeout,
        unknownHostError,
        addressLookupError,
        hostNotFound,
        addressMemoryError,
        requestError,
        requestTimeout,
        checksumOutOfBounds,
        unexpectedPayloadLength,
        packageCreationFailed,
        socketNil,
        invalidHeaderOffset,
    };

    Kind kind = Kind::responseTimeout;
    qint64 received = 0;
    qint64 expected = 0;
    qint64 calculated = 0;
    qint32 err = 0;

    static PingError of(Kind kind) { return PingError{kind}; }
    static PingError invalidLength(int received) { return {Kind::invalidLength, received}; }
    static PingError checksumMismatch(quint16 received, quint16 calculated)
    {
        return {Kind::checksumMismatch, received, 0, calculated};
    }
    static PingError invalidType(quint8 received) { return {Kind::invalidType, received}; }
    static PingError invalidCode(quint8 received) { return {Kind::invalidCode, received}; }
    static PingError identifierMismatch(quint16 received, quint16 expected)
    {
        return {Kind::identifierMismatch, received, expected};
    }
    static PingError invalidSequenceIndex(quint16 received, quint16 expected)
    {
        return {Kind::invalidSequenceIndex, received, expected};
    }
    static PingError socketOptionsSetError(qint32 err) { return {Kind::socketOptionsSetError, 0, 0, 0, err}; }

    // A sentence for the diagnostic output.
    QString localizedDescription() const;

    friend bool operator==(const PingError&, const PingError&) = default;
};

// A value, or the PingError that prevented it.
template <typename T>
class Fallible
{
public:
    Fallible(T value) : m_state(std::move(value)) {}
    Fallible(PingError error) : m_state(error) {}

    bool ok() const { return m_state.index() == 0; }
    const T& value() const { return std::get<0>(m_state); }
    T& value() { return std::get<0>(m_state); }
    const PingError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, PingError> m_state;
};

// ICMP message types the pinger knows.
enum class ICMPType : quint8 { EchoReply = 0, EchoRequest = 8 };
namespace ICMPTypes {
// Succeeds for 0 and 8 only.
std::optional<ICMPType> fromRawValue(quint8 raw);
}

using Fingerprint = std::array<quint8, 16>;

// The first 24 bytes of an echo request or reply. The 16-bit fields hold the bytes as they
// lie in the packet (network order); read and write them through `read` and `write`.
struct EchoPacketHeader {
    static constexpr int size = 24;

    quint8 type = 0;
    quint8 code = 0;
    quint16 checksum = 0;
    quint16 identifier = 0;
    quint16 sequenceNumber = 0;
    Fingerprint fingerprint{};

    // Reads 24 bytes at bytes; the caller guarantees that they are there.
    static EchoPacketHeader read(const quint8* bytes);
    void write(quint8* bytes) const;
};

// The first 20 bytes of a received datagram, copied as they lie: the 16-bit fields are not
// converted from network order.
struct IPHeader {
    static constexpr int size = 20;

    quint8 versionAndHeaderLength = 0;
    quint8 differentiatedServices = 0;
    quint16 totalLength = 0;
    quint16 identification = 0;
    quint16 flagsAndFragmentOffset = 0;
    quint8 timeToLive = 0;
    quint8 protocol = 0;
    quint16 headerChecksum = 0;
    std::array<quint8, 4> sourceAddress{};
    std::array<quint8, 4> destinationAddress{};

    // Reads 20 bytes at bytes; the caller guarantees that they are there.
    static IPHeader read(const quint8* bytes);

    friend bool operator==(const IPHeader&, const IPHeader&) = default;
};

// The settings of one series of echoes.
struct PingConfiguration {
    double pingInterval;                   // s between the end of one echo and the next send
    double timeoutInterval = 5.0;          // s until an echo times out; also the send's limit
    bool handleBackgroundTransitions = true; // kept; nothing reads it
    std::optional<int> timeToLive;         // the socket's IP time-to-live when present
    int payloadSize = 16;                  // bytes after the 8-byte ICMP header
    bool haltAfterTarget = true;           // at the target: stop and close, or only report

    explicit PingConfiguration(double pingInterval) : pingInterval(pingInterval) {}
    PingConfiguration(double pingInterval, double timeoutInterval)
        : pingInterval(pingInterval), timeoutInterval(timeoutInterval)
    {
    }
};

// One echo's outcome.
struct PingResponse {
    quint16 identifier = 0;
    std::optional<QString> ipAddress;
    quint16 sequenceNumber = 0;
    quint64 trueSequenceNumber = 0;
    double duration = 0.0; // s from the echo's send stamp until the response was made
    std::optional<PingError> error;
    std::optional<int> byteCount;        // length of the received datagram
    std::optional<IPHeader> ipHeader;    // only for a received datagram without error
};

// The summary of a series.
struct PingResult {
    struct Roundtrip {
        double minimum = 0.0;
        double maximum = 0.0;
        double average = 0.0;
        double standardDeviation = 0.0; // population form: divides by n
    };

    QList<PingResponse> responses;
    quint64 packetsTransmitted = 0;
    quint64 packetsReceived = 0;
    std::optional<Roundtrip> roundtrip;

    // 1 - received / transmitted; none when nothing was transmitted.
    std::optional<double> lossFraction() const;

    // The summary over responses; the round trips come from those without error.
    static PingResult summarize(const QList<PingResponse>& responses, quint64 packetsTransmitted);
};

// A second receiver of every response, next to the observer.
class PingDelegate
{
public:
    virtual ~PingDelegate() = default;
    virtual void pingResponseArrived(const PingResponse& response) = 0;
};
