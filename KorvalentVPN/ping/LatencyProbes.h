#pragma once

// One-echo latency probes of country groups and servers. An answered probe writes the
// record's `ping`: the integer part of the echo's duration in milliseconds, modulo 1000 (a
// reply after 1.2345 s stores 234; one within the first millisecond, as over loopback, 0).
// A probe that gets no answer (a time-out, sends that fail until then, a reply that fails
// validation) or cannot start (the name does not resolve in time, no socket) marks the
// record "no answer" instead, so that a dead server never reads as a fast one. Each probe
// writes its record once, and only while it is the record's latest: passes overlap (each new
// server list starts one), and the time-out of an earlier probe must not overwrite the answer
// of a later one.
//
// Nothing here blocks: a host name is resolved off the main thread, with the probe's time-out,
// and the address is kept on the record for its life, so later probes of it skip the resolver.
// Main thread only: the results arrive on the main thread, where the screens read `ping`.

#include "ping/HostResolver.h"
#include "ping/IcmpPinger.h"
#include "state/ServerRecords.h"

#include <functional>
#include <memory>
#include <optional>

class DataUsageVM;

namespace LatencyProbes {
// The settings of every probe: 1.0 s interval, 2.0 s time-out, the rest at the defaults.
PingConfiguration configuration();
// The stored value of an answered echo that took durationSeconds.
double milliseconds(double durationSeconds);
// Starts a single-echo pinger for an address already resolved, reporting to observer; the
// pinger lives until its echo has ended. The error when it cannot start.
std::optional<PingError> start(const QString& host, const QByteArray& ipv4Address, IcmpPinger::Observer observer);
// True when the probe's echo (sequence number 0, no filler) and the reply to it both carry
// a checksum the pinger can write and check. The pinger refuses a message whose folded sum
// is 0xFFFF, a reply as well as a request, and a reply's sum differs from its request's by
// the type: about one fingerprint in 32768 gives a probe that could only fail.
bool echoCanBeJudged(quint16 identifier, const Fingerprint& fingerprint);
// Runs start on a later turn of the event loop. Queued starts run in order, a slice of a
// few milliseconds per turn, so that a pass over hundreds of servers never holds up the
// interface.
void startSoon(std::function<void()> start);
}

// Observer bodies: store the result in the record while it still exists (a ping for an
// answered echo, "no answer" for any other), then call the completion in any case. They hold
// the record weakly, so a record nobody else holds is released and its late result dropped.
// Each one made is the record's latest probe from then on: the result of one made before it
// is dropped (its completion still runs).
IcmpPinger::Observer storeGroupServerPing(std::weak_ptr<GroupServerDTO> group, std::function<void()> completion);
IcmpPinger::Observer storeServerPing(std::weak_ptr<ServerDTO> server, std::function<void()> completion);

// Probes the group's pingAddress once and stores the result in the group; the completion runs
// after the store. A group without pingAddress is left alone and the completion never runs.
// When the probe cannot start, a line is printed, the group is marked "no answer" and the
// completion runs: at once for a host that needs no resolver (the empty name, an IPv4
// address), else when the resolver has answered or timed out.
void pingGroupServer(const GroupServerPtr& group, std::function<void()> completion);

// The same for a single server, by its address; a server without one is probed with the
// empty name, which cannot start.
void pingServer(const ServerPtr& server, std::function<void()> completion);

// pingGroupServer, then the home screen's latency label shows the group's ping.
void pingAddressOnce(const GroupServerPtr& group, DataUsageVM& dataUsage);
