#pragma once

#include "ping/IcmpSocket.h"
#include "ping/PingTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QTimer;

// Measures the latency of one IPv4 host with a series of ICMP echoes: one echo outstanding at
// a time, each timed out on its own, every echo reported as a PingResponse to `observer` (and
// the delegate), the series summarised as a PingResult to `finished`. An echo's duration and
// its time-out count from the moment the socket took it, however long the send waited in the
// event loop; a send that fails keeps the time-out armed when its echo was queued.
//
// Use: IcmpPinger::create(resolved destination, configuration), set observer and targetCount,
// start(). The caller may drop its reference right after start(): an armed time-out timer and
// the queued work hold the pinger until its series ends; the socket refers to it weakly.
//
// Threads: main thread only. The replies arrive through a QSocketNotifier, the time-outs and
// the pause between echoes are timers, sends are queued on the event loop; observer and
// delegate are called directly there, so the counters and flags need no guard.
class IcmpPinger : public QObject, public std::enable_shared_from_this<IcmpPinger>
{
    Q_OBJECT
public:
    using Observer = std::function<void(const PingResponse&)>;
    using Finished = std::function<void(const PingResult&)>;

    struct Destination {
        QString host;              // the name or text the caller gave
        QByteArray ipv4Address;    // the bytes of a sockaddr_in with family AF_INET
        QString dottedAddress() const;
    };

    // The identity and current echo that a reply is validated against.
    struct EchoExpectation {
        quint16 identifier = 0;
        Fingerprint fingerprint{};
        quint16 sequenceIndex = 0;
        QList<int> erroredIndices;
    };

    // Resolves host to its first IPv4 address, synchronously: addressLookupError when the name
    // lookup fails, hostNotFound when it gives no IPv4 address, unknownHostError for a failure
    // of the resolver itself. A name is never sent anywhere but to the system resolver.
    static Fallible<QByteArray> resolveDestination(const QString& host);

    // Opens the pinger's socket: socketOptionsSetError when it cannot be set up, socketNil when
    // the system allows this user no ICMP socket at all (a pinger without one could only ever
    // time out).
    static Fallible<std::shared_ptr<IcmpPinger>> create(Destination destination, PingConfiguration configuration);
    // Resolves host, then create().
    static Fallible<std::shared_ptr<IcmpPinger>> create(const QString& host, PingConfiguration configuration);
    // From dotted text; text the dotted-quad parser cannot read gives 255.255.255.255.
    static Fallible<std::shared_ptr<IcmpPinger>> fromDottedAddress(const QString& address,
                                                                     PingConfiguration configuration);

    ~IcmpPinger() override;

    // --- echo packets: pure functions over bytes ---

    // The request: type 8, code 0, checksum, identifier and sequence number big-endian, the
    // fingerprint, then payloadSize - 16 random filler bytes (none below 17).
    static Fallible<QByteArray> makeEchoRequest(quint16 identifier, quint16 sequenceNumber,
                                                const Fingerprint& fingerprint, int payloadSize);
    // The Internet checksum over type/code, identifier, sequence number, fingerprint and filler,
    // in host order as it is written into the packet. Refuses an odd payload
    // (unexpectedPayloadLength) and a folded sum of 0xFFFF (checksumOutOfBounds).
    static Fallible<quint16> checksum(const EchoPacketHeader& header, std::span<const quint8> filler);
    // Where the ICMP message starts behind the IPv4 header; none when the datagram has no
    // usable one (also when its header length is below the 20 bytes of every IPv4 header).
    static std::optional<int> echoHeaderOffset(std::span<const quint8> datagram);
    // True: the reply to the current echo. False: a datagram to ignore (another pinger's, or a
    // late reply to an echo already reported as failed). Otherwise the reason it is wrong.
    // Reads nothing outside the datagram.
    static Fallible<bool> validateResponse(std::span<const quint8> datagram, const EchoExpectation& expected);

    // The same over this pinger's identity and current echo.
    Fallible<QByteArray> makeEchoRequest(quint16 identifier, quint16 sequenceNumber) const;
    Fallible<bool> validateResponse(const QByteArray& datagram) const;

    // --- the series ---

    Observer observer;
    Finished finished;
    std::weak_ptr<PingDelegate> delegate;
    std::optional<qint64> targetCount; // none: endless

    const Destination& destination() const { return m_destination; }
    const PingConfiguration& configuration() const { return m_configuration; }
    const QList<PingResponse>& responses() const { return m_responses; }
    quint16 identifier() const { return m_identifier; }
    const Fingerprint& fingerprint() const { return m_fingerprint; }
    const QList<int>& erroredIndices() const { return m_erroredIndices; }
    std::optional<IcmpSocket::Kind> socketKind() const;
    bool hasSocket() const { return m_socket != nullptr; }

    quint64 currentCount() const { return m_trueSequenceIndex; }
    quint16 sequenceIndex() const { return m_sequenceIndex; }
    void setSequenceIndex(quint16 index) { m_sequenceIndex = index; }
    quint64 trueSequenceIndex() const { return m_trueSequenceIndex; }
    void setTrueSequenceIndex(quint64 index) { m_trueSequenceIndex = index; }
    bool isPinging() const { return m_isPinging; }
    bool killswitch() const { return m_killswitch; }
    void setKillswitch(bool on) { m_killswitch = on; }

    // Reopens the socket when a halted series closed it, clears the kill switch and sends the
    // first echo.
    std::optional<PingError> start();
    // Ends the series: no further sends, datagrams ignored, responses no longer delivered;
    // with reset the counters return to 0. Calls `finished`.
    void stopPinging(bool reset);
    // stopPinging, then closes the socket.
    void haltPinging(bool reset);

    // The steps of the series, public so that their rules can be exercised one by one.
    void sendPing();
    void handleSocketData(const QByteArray& datagram);
    void handleTimeout();
    void tearDown();

private:
    IcmpPinger(Destination destination, PingConfiguration configuration);

    std::optional<PingError> openSocket();
    void sendEchoRequest();
    void setTimeoutTimer(QTimer* timer);
    void invalidateTimeoutTimer();
    PingResponse makeResponse(std::optional<PingError> error, std::optional<int> byteCount,
                              std::optional<IPHeader> ipHeader) const;
    void informObserver(const PingResponse& response);
    void incrementSequenceIndex();
    void scheduleNextPing();
    void finish(quint64 packetsTransmitted);
    bool targetReached() const;

    // The socket's context: reaches the pinger without keeping it alive.
    struct SocketInfo {
        std::weak_ptr<IcmpPinger> pinger;
        quint16 identifier = 0;
    };

    Destination m_destination;
    PingConfiguration m_configuration;
    QList<PingResponse> m_responses;
    quint16 m_identifier = 0;
    Fingerprint m_fingerprint{};
    std::unique_ptr<IcmpSocket> m_socket;
    std::shared_ptr<SocketInfo> m_socketInfo;
    std::chrono::steady_clock::time_point m_sequenceStart;
    quint16 m_sequenceIndex = 0;
    quint64 m_trueSequenceIndex = 0;
    QList<int> m_erroredIndices;
    bool m_isPinging = false;
    QPointer<QTimer> m_timeoutTimer;
    bool m_killswitch = false;
};
