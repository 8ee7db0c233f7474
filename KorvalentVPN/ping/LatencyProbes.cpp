#include "ping/LatencyProbes.h"

#include "platform/ConsoleLog.h"
#include "screens/DataUsageVM.h"

#include <cmath>

PingConfiguration LatencyProbes::configuration()
{
    return PingConfiguration(1.0, 2.0);
}

double LatencyProbes::milliseconds(double durationSeconds)
{
    return std::trunc(std::fmod(durationSeconds * 1000.0, 1000.0));
}

std::optional<PingError> LatencyProbes::start(const QString& host, IcmpPinger::Observer observer)
{
    const Fallible<QByteArray> address = IcmpPinger::resolveDestination(host);
    if (!address.ok())
        return address.error();
    Fallible<std::shared_ptr<IcmpPinger>> created =
        IcmpPinger::create(IcmpPinger::Destination{host, address.value()}, configuration());
    if (!created.ok())
        return created.error();
    const std::shared_ptr<IcmpPinger>& pinger = created.value();
    pinger->observer = std::move(observer);
    pinger->targetCount = 1;
    return pinger->start(); // the armed time-out and the queued send keep it alive
}

namespace {
template <typename Record>
IcmpPinger::Observer storePing(std::weak_ptr<Record> record, std::function<void()> completion)
{
    return [record = std::move(record), completion = std::move(completion)](const PingResponse& response) {
        if (const std::shared_ptr<Record> r = record.lock())
            r->setPing(LatencyProbes::milliseconds(response.duration));
        if (completion)
            completion();
    };
}
}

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
    const std::optional<PingError> error =
        LatencyProbes::start(*group->pingAddress, storeGroupServerPing(group, completion));
    if (error) {
        ConsoleLog::print(error->localizedDescription());
        group->setPing(0.0);
        if (completion)
            completion();
    }
}

void pingAddressOnce(const GroupServerPtr& group, DataUsageVM& dataUsage)
{
    pingGroupServer(group, [group, vm = &dataUsage] { vm->showServerPing(group.get()); });
}
