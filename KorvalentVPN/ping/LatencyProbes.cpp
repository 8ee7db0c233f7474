#include "ping/LatencyProbes.h"

#include "platform/ConsoleLog.h"
#include "screens/DataUsageVM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <deque>

PingConfiguration LatencyProbes::configuration()
{
    return PingConfiguration(1.0, 2.0);
}

double LatencyProbes::milliseconds(double durationSeconds)
{
    return std::trunc(std::fmod(durationSeconds * 1000.0, 1000.0));
}

bool LatencyProbes::echoCanBeJudged(quint16 identifier, const Fingerprint& fingerprint)
{
    EchoPacketHeader header;
    header.identifier = qToBigEndian(identifier);
    header.sequenceNumber = 0;
    header.fingerprint = fingerprint;
    for (const ICMPType type : {ICMPType::EchoRequest, ICMPType::EchoReply}) {
        header.type = quint8(type);
        if (!IcmpPinger::checksum(header, {}).ok())
            return false;
    }
    return true;
}

std::optional<PingError> LatencyProbes::start(const QString& host, const QByteArray& ipv4Address,
                                              IcmpPinger::Observer observer)
{
    // A pinger whose echo or reply the checksum rule refuses would mark a healthy server "no
    // answer"; a fresh pinger draws another fingerprint (and identifier).
    Fallible<std::shared_ptr<IcmpPinger>> created = PingError::of(PingError::Kind::checksumOutOfBounds);
    for (int attempt = 0; attempt < 4; ++attempt) {
        created = IcmpPinger::create(IcmpPinger::Destination{host, ipv4Address}, configuration());
        if (!created.ok() || echoCanBeJudged(created.value()->identifier(), created.value()->fingerprint()))
            break;
    }
    if (!created.ok())
        return created.error();
    const std::shared_ptr<IcmpPinger>& pinger = created.value();
    // One probe, one result. The pinger reports a failed send at once and retries it a second
    // later, until the first send's time-out expires: the retry's answer, or that time-out, is
    // the probe's result, and nothing after it.
    pinger->observer = [observer = std::move(observer), reported = false](const PingResponse& response) mutable {
        if (reported)
            return;
        if (response.error && (response.error->kind == PingError::Kind::requestError
                               || response.error->kind == PingError::Kind::requestTimeout))
            return;
        reported = true;
        if (observer)
            observer(response);
    };
    pinger->targetCount = 1;
    return pinger->start(); // the armed time-out and the queued send keep it alive
}

namespace {

// The work of one turn of the event loop stays well below a frame.
constexpr qint64 sliceNanoseconds = 2'000'000;

struct StartQueue {
    std::deque<std::function<void()>> starts;
    QTimer* timer = nullptr;

    void runSlice()
    {
        QElapsedTimer slice;
        slice.start();
        while (!starts.empty() && slice.nsecsElapsed() < sliceNanoseconds) {
            const std::function<void()> start = std::move(starts.front());
            starts.pop_front();
            start();
        }
        if (starts.empty())
            timer->stop();
    }
};

StartQueue& startQueue()
{
    static StartQueue queue;
    if (!queue.timer) {
        queue.timer = new QTimer(QCoreApplication::instance());
        queue.timer->setInterval(0);
        QObject::connect(queue.timer, &QTimer::timeout, [] { startQueue().runSlice(); });
        QObject::connect(queue.timer, &QObject::destroyed, [] {
            startQueue().timer = nullptr;
            startQueue().starts.clear();
        });
    }
    return queue;
}

} // namespace

void LatencyProbes::startSoon(std::function<void()> start)
{
    StartQueue& queue = startQueue();
    queue.starts.push_back(std::move(start));
    if (!queue.timer->isActive())
        queue.timer->start();
}

namespace {

template <typename Record>
IcmpPinger::Observer storePing(std::weak_ptr<Record> record, std::function<void()> completion)
{
    quint64 serial = 0;
    if (const std::shared_ptr<Record> r = record.lock())
        serial = ++r->probeSerial;
    return [record = std::move(record), serial, completion = std::move(completion)](const PingResponse& response) {
        if (const std::shared_ptr<Record> r = record.lock(); r && r->probeSerial == serial) {
            if (response.error)
                r->setNoAnswer();
            else
                r->setPing(LatencyProbes::milliseconds(response.duration));
        }
        if (completion)
            completion();
    };
}

// Resolves host (or takes the address the record keeps for it), then starts the probe. A
// probe that cannot start prints why and marks the record "no answer".
template <typename Record>
void probe(const std::shared_ptr<Record>& record, const QString& host, std::function<void()> completion)
{
    const std::weak_ptr<Record> weak = record;
    // The probe is the record's latest from here on, while its name is still being resolved.
    const IcmpPinger::Observer store = storePing(weak, std::move(completion));
    auto failed = [store](const PingError& error) {
        ConsoleLog::print(error.localizedDescription());
        PingResponse response;
        response.error = error;
        store(response);
    };
    auto startWith = [host, store, failed](const QByteArray& address) {
        if (const std::optional<PingError> error = LatencyProbes::start(host, address, store))
            failed(*error);
    };

    if (record->resolvedHost && record->resolvedHost->host == host) {
        startWith(record->resolvedHost->ipv4Address);
        return;
    }
    const auto timeout = std::chrono::milliseconds(qint64(LatencyProbes::configuration().timeoutInterval * 1000));
    // Answers of a whole pass tend to arrive in one turn of the event loop (the resolver's
    // threads post them together), so what a later answer sets off goes through the sliced
    // queue; one decided at once (an address in dotted form) acts at once.
    auto answeredLater = std::make_shared<bool>(false);
    HostResolver::lookup(host, timeout,
                         [weak, host, startWith, failed, answeredLater](const Fallible<QByteArray>& address) {
                             auto act = [weak, host, startWith, failed, address] {
                                 if (!address.ok()) {
                                     failed(address.error());
                                     return;
                                 }
                                 if (const std::shared_ptr<Record> r = weak.lock())
                                     r->resolvedHost = ResolvedHost{host, address.value()};
                                 startWith(address.value());
                             };
                             if (*answeredLater)
                                 LatencyProbes::startSoon(std::move(act));
                             else
                                 act();
                         });
    *answeredLater = true;
}

} // namespace

IcmpPinger::Observer storeGroupServerPing(std::weak_ptr<GroupServerDTO> group, std::function<void()> completion)
{
    return storePing(std::move(group), std::move(completion));
}

IcmpPinger::Observer storeServerPing(std::weak_ptr<ServerDTO> server, std::function<void()> completion)
{
    return storePing(std::move(server), std::move(completion));
}

void pingGroupServer(const GroupServerPtr& group, std::function<void()> completion)
{
    if (!group || !group->pingAddress)
        return;
    probe(group, *group->pingAddress, std::move(completion));
}

void pingServer(const ServerPtr& server, std::function<void()> completion)
{
    if (!server)
        return;
    probe(server, server->addressText(), std::move(completion));
}

void pingAddressOnce(const GroupServerPtr& group, DataUsageVM& dataUsage)
{
    pingGroupServer(group, [group, vm = &dataUsage] { vm->showServerPing(group.get()); });
}
