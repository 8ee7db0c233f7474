/*
 * Runs the echo series declared in the header. A name is resolved synchronously with getaddrinfo,
 * and the IcmpSocket's receiver reaches the pinger only through a weak pointer. Each echo goes
 * sendPing (arm the time-out, queue the send), then sendEchoRequest (restart the clock at the real
 * send), then ends in handleSocketData or handleTimeout. Both ends report a PingResponse, advance
 * the sequence numbers and call scheduleNextPing. That either waits pingInterval before the next
 * sendPing, or at targetCount finishes or halts. Timers and queued calls capture shared_from_this,
 * which keeps the pinger alive between steps.
 */
#include "ping/IcmpPinger.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds to a timer interval, truncated: 1.5 gives 1500, 0.0009 gives 0, and any zero or negative
// value gives 0.
int milliseconds(double seconds)
{
    return seconds <= 0.0 ? 0 : int(seconds * 1000.0);
}

QByteArray socketAddress(in_addr address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    sa.sin_addr = address;
    return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
}

} // namespace

// Returns an empty string when the stored bytes are shorter than a sockaddr_in.
QString IcmpPinger::Destination::dottedAddress() const
{
    sockaddr_in sa{};
    if (ipv4Address.size() < qsizetype(sizeof sa))
        return QString();
    std::memcpy(&sa, ipv4Address.constData(), sizeof sa);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

Fallible<QByteArray> IcmpPinger::resolveDestination(const QString& host)
{
    const QByteArray name = host.toUtf8();
    if (name.contains('\0'))
        return PingError::of(PingError::Kind::addressLookupError); // no such name exists

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW; // one entry per address
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0) {
        switch (rc) {
        case EAI_ADDRFAMILY: // the name has addresses, none of them IPv4
        case EAI_NODATA:
            return PingError::of(PingError::Kind::hostNotFound);
        case EAI_SYSTEM:
        case EAI_MEMORY:
            return PingError::of(PingError::Kind::unknownHostError);
        default:
            return PingError::of(PingError::Kind::addressLookupError);
        }
    }

    QByteArray address;
    // Keeps the first AF_INET entry whose address is long enough for a whole sockaddr_in.
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address = QByteArray(reinterpret_cast<const char*>(a->ai_addr), sizeof(sockaddr_in));
            break;
        }
    }
    ::freeaddrinfo(list);
    if (address.isEmpty())
        return PingError::of(PingError::Kind::hostNotFound);
    return address;
}

IcmpPinger::IcmpPinger(Destination destination, PingConfiguration configuration)
    : m_destination(std::move(destination)), m_configuration(configuration)
{
    m_identifier = quint16(QRandomGenerator::global()->bounded(65535)); // 0 to 65534
    const QByteArray uuid = QUuid::createUuid().toRfc4122();
    // The fingerprint comes from a fresh random UUID, part of what validateResponse matches
    // besides the identifier.
    std::memcpy(m_fingerprint.data(), uuid.constData(), m_fingerprint.size());
    m_sequenceStart = Clock::now();
}

Fallible<std::shared_ptr<IcmpPinger>> IcmpPinger::create(Destination destination, PingConfiguration configuration)
{
    // The constructor is private, so make_shared cannot reach it. The pinger must be owned by a
    // shared_ptr before openSocket, because weak_from_this is empty until then.
    std::shared_ptr<IcmpPinger> pinger(new IcmpPinger(std::move(destination), configuration));
    if (const std::optional<PingError> error = pinger->openSocket())
        return *error;
    return pinger;
}

Fallible<std::shared_ptr<IcmpPinger>> IcmpPinger::create(const QString& host, PingConfiguration configuration)
{
    const Fallible<QByteArray> address = resolveDestination(host);
    if (!address.ok())
        return address.error();
    return create(Destination{host, address.value()}, configuration);
}

Fallible<std::shared_ptr<IcmpPinger>> IcmpPinger::fromDottedAddress(const QString& address,
                                                                     PingConfiguration configuration)
{
    in_addr parsed{};
    parsed.s_addr = ::inet_addr(address.toLatin1().constData());
    return create(Destination{address, socketAddress(parsed)}, configuration);
}

IcmpPinger::~IcmpPinger()
{
    tearDown();
}

std::optional<IcmpSocket::Kind> IcmpPinger::socketKind() const
{
    if (!m_socket)
        return std::nullopt;
    return m_socket->kind();
}

std::optional<PingError> IcmpPinger::openSocket()
{
    // The receiver closure holds this SocketInfo, not the pinger. Once the pinger is destroyed,
    // lock() yields null and the datagram is dropped.
    auto info = std::make_shared<SocketInfo>();
    info->pinger = weak_from_this();
    info->identifier = m_identifier;

    Fallible<std::unique_ptr<IcmpSocket>> opened = IcmpSocket::open(m_identifier, m_configuration.timeToLive);
    if (!opened.ok())
        return opened.error();
    m_socket = std::move(opened.value());
    if (const std::optional<quint16> port = m_socket->localIdentifier()) {
        // The kernel writes its own identifier into every request of a datagram socket.
        m_identifier = *port;
        info->identifier = *port;
    }
    m_socketInfo = info;
    m_socket->setReceiver([info](const QByteArray& datagram) {
        if (const std::shared_ptr<IcmpPinger> pinger = info->pinger.lock())
            pinger->handleSocketData(datagram);
    });
    return std::nullopt;
}

std::optional<PingError> IcmpPinger::start()
{
    if (!m_socket) {
        if (std::optional<PingError> error = openSocket())
            return error;
    }
    // Clears the kill switch left by stopPinging, which would otherwise make sendPing and
    // handleSocketData return at once.
    m_killswitch = false;
    sendPing();
    return std::nullopt;
}

void IcmpPinger::sendPing()
{
    // A call while an echo is outstanding is ignored, which keeps one echo in flight.
    if (m_isPinging || m_killswitch)
        return;
    m_isPinging = true;
    m_sequenceStart = Clock::now();

    // The timer holds the pinger until it fires or is invalidated. A timer still armed from a
    // failed send is replaced here, not stopped: it reports the echo then current.
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(milliseconds(m_configuration.timeoutInterval));
    // The timer is the connection's context, so deleting it drops the lambda and its strong
    // reference. Until then, the pinger stays alive.
    connect(timer, &QTimer::timeout, timer, [self = shared_from_this(), timer] {
        timer->deleteLater();
        self->handleTimeout();
    });
    timer->start();
    setTimeoutTimer(timer);

    // The send runs from the event loop after sendPing returns, with its own strong reference.
    QMetaObject::invokeMethod(this, [self = shared_from_this()] { self->sendEchoRequest(); }, Qt::QueuedConnection);
}

void IcmpPinger::sendEchoRequest()
{
    std::optional<PingError> failure;
    const Fallible<QByteArray> request = makeEchoRequest(m_identifier, m_sequenceIndex);
    if (!request.ok()) {
        failure = request.error();
    } else {
        if (!m_socket)
            return; // the time-out reports this echo
        sockaddr_in to{};
        // Copies at most the stored bytes; a shorter address leaves the rest of the sockaddr_in
        // zeroed.
        std::memcpy(&to, m_destination.ipv4Address.constData(),
                    qMin(sizeof to, size_t(m_destination.ipv4Address.size())));
        switch (m_socket->send(request.value(), to)) {
        case IcmpSocket::SendResult::success:
            // The echo is timed from here, not from sendPing: the send waited its turn in the
            // event loop, and a loop held up for longer than the time-out (a busy machine)
            // would otherwise time the echo out the moment it went out, its reply unread.
            m_sequenceStart = Clock::now();
            if (m_timeoutTimer)
                m_timeoutTimer->start();
            return;
        case IcmpSocket::SendResult::error:
            failure = PingError::of(PingError::Kind::requestError);
            break;
        case IcmpSocket::SendResult::timeout:
            failure = PingError::of(PingError::Kind::requestTimeout);
            break;
        }
    }

    // The sequence number stays and the armed time-out is left running: the next echo goes
    // out with the same number, and the old timer reports a time-out for it.
    const PingResponse response = makeResponse(failure, std::nullopt, std::nullopt);
    // A failed send keeps its sequence number, so the same index can be recorded again by the
    // time-out that follows.
    m_erroredIndices.append(m_sequenceIndex);
    m_isPinging = false;
    informObserver(response);
    scheduleNextPing();
}

void IcmpPinger::handleSocketData(const QByteArray& datagram)
{
    if (m_killswitch || datagram.isEmpty())
        return;
    const Fallible<bool> valid = validateResponse(datagram);
    std::optional<PingError> error;
    if (!valid.ok())
        error = valid.error();
    else if (!valid.value())
        return; // not ours, or already reported: the echo stays outstanding

    // Any reply that gets this far stops the time-out, so it cannot report the same echo a second
    // time.
    invalidateTimeoutTimer();
    std::optional<IPHeader> header;
    // An invalid reply gets no IP header; byteCount is the whole datagram, IP header included.
    if (!error)
        header = IPHeader::read(reinterpret_cast<const quint8*>(datagram.constData()));
    const PingResponse response = makeResponse(error, int(datagram.size()), header);

    // A reply that fails validation ends its echo like a good one.
    m_isPinging = false;
    informObserver(response);
    incrementSequenceIndex();
    scheduleNextPing();
}

void IcmpPinger::handleTimeout()
{
    const PingResponse response =
        makeResponse(PingError::of(PingError::Kind::responseTimeout), std::nullopt, std::nullopt);
    // The timed-out index joins the errored list, so a late reply to it validates as one to ignore
    // rather than as the current echo.
    m_erroredIndices.append(m_sequenceIndex);
    m_isPinging = false;
    informObserver(response);
    incrementSequenceIndex();
    scheduleNextPing();
}

void IcmpPinger::setTimeoutTimer(QTimer* timer)
{
    // A QPointer, so it reads null once the timer has been deleted.
    m_timeoutTimer = timer;
}

void IcmpPinger::invalidateTimeoutTimer()
{
    // Stopped before deleteLater so it cannot fire while waiting to be deleted.
    if (m_timeoutTimer) {
        m_timeoutTimer->stop();
        m_timeoutTimer->deleteLater();
    }
    m_timeoutTimer = nullptr;
}

PingResponse IcmpPinger::makeResponse(std::optional<PingError> error, std::optional<int> byteCount,
                                      std::optional<IPHeader> ipHeader) const
{
    PingResponse r;
    r.identifier = m_identifier;
    r.ipAddress = m_destination.dottedAddress();
    r.sequenceNumber = m_sequenceIndex;
    r.trueSequenceNumber = m_trueSequenceIndex;
    // Seconds as a double, from the last send (or from sendPing when no send succeeded).
    r.duration = std::chrono::duration<double>(Clock::now() - m_sequenceStart).count();
    r.error = error;
    r.byteCount = byteCount;
    r.ipHeader = ipHeader;
    return r;
}

void IcmpPinger::informObserver(const PingResponse& response)
{
    // Every response is recorded even under the kill switch, so finish summarises it; only
    // delivery is suppressed.
    m_responses.append(response);
    if (m_killswitch)
        return;
    if (observer)
        observer(response);
    if (const std::shared_ptr<PingDelegate> d = delegate.lock())
        d->pingResponseArrived(response);
}

void IcmpPinger::incrementSequenceIndex()
{
    m_sequenceIndex = quint16(m_sequenceIndex + 1);         // 65535 is followed by 0
    m_trueSequenceIndex = m_trueSequenceIndex + 1;          // wraps at the largest value
}

bool IcmpPinger::targetReached() const
{
    // With targetCount 3, echoes 0, 1 and 2 go out; after the third ends, the index is 3 and 3 >=
    // 3.
    return targetCount && qint64(m_sequenceIndex) >= *targetCount;
}

void IcmpPinger::scheduleNextPing()
{
    // In the halt branch, stopPinging(true) resets the index to 0, so targetReached turns false
    // again. The kill switch it sets is what prevents another send.
    if (targetReached()) {
        if (m_configuration.haltAfterTarget) {
            stopPinging(true);
            tearDown();
        } else {
            finish(m_trueSequenceIndex);
        }
    }
    // Rechecked because the branch above may have reset the counters or set the kill switch.
    if (!m_killswitch && !targetReached()) {
        QTimer::singleShot(milliseconds(m_configuration.pingInterval), Qt::PreciseTimer, this,
                           [self = shared_from_this()] { self->sendPing(); });
    }
}

void IcmpPinger::stopPinging(bool reset)
{
    m_killswitch = true;
    m_isPinging = false;
    // Read before the reset, so finish reports this series' count rather than 0.
    const quint64 transmitted = m_trueSequenceIndex;
    if (reset) {
        m_sequenceIndex = 0;
        m_trueSequenceIndex = 0;
        m_erroredIndices.clear();
    }
    finish(transmitted);
}

void IcmpPinger::haltPinging(bool reset)
{
    stopPinging(reset);
    tearDown();
}

void IcmpPinger::tearDown()
{
    // The socket goes first, then the context its receiver used, then any armed time-out.
    m_socket.reset();
    m_socketInfo.reset();
    invalidateTimeoutTimer();
}

void IcmpPinger::finish(quint64 packetsTransmitted)
{
    // Summarises every recorded response, including those from before any reset.
    if (finished)
        finished(PingResult::summarize(m_responses, packetsTransmitted));
}
