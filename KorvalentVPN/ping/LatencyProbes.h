#pragma once

// One-echo latency probes of country groups and servers. A probe writes the record's `ping`:
// the integer part of the echo's duration in milliseconds, modulo 1000 (a reply after 1.2345 s
// stores 234), or 0 when the probe cannot start. Whatever ended the echo (a reply, a time-out,
// a failed send) counts as its duration.
//
// Main thread only: probes resolve their host synchronously on the caller's thread, and the
// results arrive on the main thread, where the screens read `ping`.

#include "ping/IcmpPinger.h"
#include "state/ServerRecords.h"

#include <functional>
#include <memory>
#include <optional>

class DataUsageVM;

namespace LatencyProbes {
// The settings of every probe: 1.0 s interval, 2.0 s time-out, the rest at the defaults.
PingConfiguration configuration();
// The stored value of an echo that took durationSeconds.
double milliseconds(double durationSeconds);
// Resolves host and starts a single-echo pinger reporting to observer; the pinger lives until
// its echo has ended. The error when it cannot start.
std::optional<PingError> start(const QString& host, IcmpPinger::Observer observer);
}

// Observer bodies: store the result in the record while it still exists, then call the
// completion in any case. They hold the record weakly, so a record nobody else holds is
// released and its late result dropped.
IcmpPinger::Observer storeGroupServerPing(std::weak_ptr<GroupServerDTO> group, std::function<void()> completion);
IcmpPinger::Observer storeServerPing(std::weak_ptr<ServerDTO> server, std::function<void()> completion);

// Probes the group's pingAddress once and stores the result in its ping; the completion runs
// after the store. A group without pingAddress is left alone and the completion never runs.
// When the probe cannot start, a line is printed, ping becomes 0 and the completion runs
// before this returns.
void pingGroupServer(const GroupServerPtr& group, std::function<void()> completion);

// pingGroupServer, then the home screen's latency label shows the group's ping.
void pingAddressOnce(const GroupServerPtr& group, DataUsageVM& dataUsage);
