#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

struct ifaddrs;

// Bytes received and sent so far by the machine's network links, in two pairs: the
// "Wi-Fi" sums take the physical Ethernet and Wi-Fi links, the cellular sums the wwan
// (mobile broadband) links. Loopback, tunnels and virtual links (bridges, veth, VLANs,
// containers) count nowhere. Each link counts once, through its link-level (AF_PACKET)
// entry. Its byte counts are the link's 64-bit counters of sysfs
// (/sys/class/net/<name>/statistics), which do not wrap at 4 GiB; only a link that sysfs does
// not show falls back to the entry's own 32-bit counters.
struct InterfaceCounters {
    quint64 wifiReceived = 0;
    quint64 wifiSent = 0;
    quint64 cellularReceived = 0;
    quint64 cellularSent = 0;

    quint64 received() const { return wifiReceived + cellularReceived; }
    quint64 sent() const { return wifiSent + cellularSent; }
    bool operator==(const InterfaceCounters&) const = default;
};

class DataUsageService
{
public:
    enum class LinkKind { ignored, wifi, cellular };

    // Reads the counters afresh; four zeros when the interface list cannot be read. Keeps no
    // state; safe from any thread.
    static InterfaceCounters readInterfaceCounters();

    // Sums the link-level entries of an interface list.
    static InterfaceCounters sumInterfaceList(const ifaddrs* head);
    // Which pair a link counts in. A link is recognised from sysfs (/sys/class/net/<name>:
    // its device, wireless and wwan markers, its hardware type); a name that sysfs does not
    // know falls back to its prefix: "en" and "wl" count as Wi-Fi, "ww" as cellular.
    static LinkKind classify(const QString& name, unsigned int flags);

    // The folder that stands for /sys (tests use a fake one).
    static QString sysfsRoot();
    static void setSysfsRoot(const QString& root);

    // Tests replace the system's interface list: the reader fills the list head like
    // getifaddrs and answers 0, and the freer releases it. Null restores the system's.
    using ListReader = std::function<int(ifaddrs**)>;
    using ListFreer = std::function<void(ifaddrs*)>;
    static void setInterfaceListSource(ListReader reader, ListFreer freer);

    DataUsageService() = delete;
};
