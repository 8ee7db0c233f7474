#pragma once

#include "ping/PingTypes.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

// Resolves a host name to its first IPv4 socket address (the bytes of a sockaddr_in) without
// blocking the calling thread: the system resolver runs on Qt's lookup threads and the answer
// comes back on the calling thread's event loop.
//
// Errors follow IcmpPinger::resolveDestination: addressLookupError when the name lookup fails
// (also when it has not answered within the time-out), hostNotFound when the name has no
// IPv4 address, unknownHostError for a failure of the resolver itself. Text that needs no
// resolver (the empty name, an IPv4 address in dotted-quad form, a name with a NUL) is
// decided at once: `done` runs before lookup() returns. Any other name is answered later,
// from the event loop, and `done` runs exactly once.
namespace HostResolver {
using Done = std::function<void(const Fallible<QByteArray>& address)>;
void lookup(const QString& host, std::chrono::milliseconds timeout, Done done);
}
