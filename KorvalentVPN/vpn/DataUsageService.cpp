/*
 * Sums the machine's received and sent bytes per link kind by walking an interface list, from
 * getifaddrs or from a reader set by a test. Each link-level entry is sorted into the Wi-Fi pair,
 * the cellular pair or neither by classify, which reads the link's folder under the sysfs root.
 * The entry's 32-bit counters are replaced by the sysfs 64-bit ones when both can be read. The
 * sysfs root, reader and freer are process-wide and share one mutex; readInterfaceCounters copies
 * the reader and freer under it and then walks the list without holding it.
 */
#include "vpn/DataUsageService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <optional>
#include <utility>

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

namespace {
// Process-wide settings: the sysfs root and the test's list source, read on any thread.
QMutex& settingsMutex()
{
    // Function-local statics are built on first use, so the settings exist before any caller reads
    // them, whichever thread comes first.
    static QMutex mutex;
    return mutex;
}
QString& rootSlot()
{
    static QString root = QStringLiteral("/sys");
    return root;
}
DataUsageService::ListReader& readerSlot()
{
    // Empty by default: an empty reader makes readInterfaceCounters call getifaddrs.
    static DataUsageService::ListReader reader;
    return reader;
}
DataUsageService::ListFreer& freerSlot()
{
    static DataUsageService::ListFreer freer;
    return freer;
}

// Hardware types of /sys/class/net/<name>/type.
constexpr int arphrdEther = 1;
constexpr int arphrdLoopback = 772;

// Reads at most 4096 bytes, trimmed, so "1\n" gives "1". A file that cannot be opened gives empty
// text, which makes the callers' toInt and toULongLong report failure instead of a zero.
QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(4096)).trimmed();
}

// The value after "KEY=" on the first line that starts with it: "DEVTYPE=wlan" gives "wlan".
// Keeping the "=" in the prefix stops DEVTYPE from matching a longer key. A missing file or key
// gives empty text.
QString uevent(const QString& dir, const char* key)
{
    const QString prefix = QLatin1String(key) + QLatin1Char('=');
    for (const QString& line : readSmallFile(dir + QStringLiteral("/uevent")).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// The link's 64-bit byte counters from sysfs (statistics/rx_bytes and tx_bytes). None when
// either cannot be read: the caller then falls back to the interface list's 32-bit figures.
std::optional<std::pair<quint64, quint64>> statistics64(const QString& name)
{
    const QString dir = DataUsageService::sysfsRoot() + QStringLiteral("/class/net/") + name + QStringLiteral("/statistics/");
    bool receivedOk = false;
    bool sentOk = false;
    const quint64 received = readSmallFile(dir + QStringLiteral("rx_bytes")).toULongLong(&receivedOk);
    const quint64 sent = readSmallFile(dir + QStringLiteral("tx_bytes")).toULongLong(&sentOk);
    // Both counters must parse, so a parsed sysfs figure is never mixed with a 32-bit one from the
    // list.
    if (!receivedOk || !sentOk)
        return std::nullopt;
    return std::make_pair(received, sent);
}

// Prefix only: "enp3s0" and "wlan0" give wifi, "wwan0" gives cellular, and "tun0" is ignored.
// Wired "en" links land in the Wi-Fi pair.
DataUsageService::LinkKind byName(const QString& name)
{
    if (name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("wl")))
        return DataUsageService::LinkKind::wifi;
    if (name.startsWith(QLatin1String("ww")))
        return DataUsageService::LinkKind::cellular;
    return DataUsageService::LinkKind::ignored;
}
}

QString DataUsageService::sysfsRoot()
{
    // The returned QString is built before the locker is destroyed, so the copy is taken under the
    // lock.
    QMutexLocker lock(&settingsMutex());
    return rootSlot();
}

void DataUsageService::setSysfsRoot(const QString& root)
{
    QMutexLocker lock(&settingsMutex());
    rootSlot() = root;
}

void DataUsageService::setInterfaceListSource(ListReader reader, ListFreer freer)
{
    QMutexLocker lock(&settingsMutex());
    readerSlot() = std::move(reader);
    freerSlot() = std::move(freer);
}

DataUsageService::LinkKind DataUsageService::classify(const QString& name, unsigned int flags)
{
    // The loopback flag is checked before any file is touched.
    if (flags & IFF_LOOPBACK)
        return LinkKind::ignored;
    // A name never leaves the class folder: interface names hold no "/", but a list from
    // elsewhere is not trusted with a path.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return LinkKind::ignored;

    const QString dir = sysfsRoot() + QStringLiteral("/class/net/") + name;
    // A name that sysfs does not list, for example one from a test's list under a fake root, is
    // judged by its prefix alone.
    if (!QFileInfo(dir).isDir())
        return byName(name);

    bool typeOk = false;
    const int type = readSmallFile(dir + QStringLiteral("/type")).toInt(&typeOk);
    if (typeOk && type == arphrdLoopback)
        return LinkKind::ignored;
    // Links without a device behind them are made by software: bridges, tunnels, veth, VLANs.
    if (!QFileInfo::exists(dir + QStringLiteral("/device")))
        return LinkKind::ignored;

    // The wwan marker is checked before the Wi-Fi markers, so a link with DEVTYPE "wwan" is
    // cellular even if a wireless folder also exists.
    const QString devtype = uevent(dir, "DEVTYPE");
    if (devtype == QLatin1String("wwan"))
        return LinkKind::cellular;
    if (devtype == QLatin1String("wlan") || QFileInfo::exists(dir + QStringLiteral("/wireless"))
        || QFileInfo::exists(dir + QStringLiteral("/phy80211")))
        return LinkKind::wifi;
    // Ethernet hardware with a device and no DEVTYPE is a wired link, and it counts in the Wi-Fi
    // pair.
    if (typeOk && type == arphrdEther && devtype.isEmpty())
        return LinkKind::wifi;
    return byName(name);
}

InterfaceCounters DataUsageService::sumInterfaceList(const ifaddrs* head)
{
    InterfaceCounters sums;
    for (const ifaddrs* entry = head; entry; entry = entry->ifa_next) {
        // Only AF_PACKET entries carry the link's statistics in ifa_data, and a link has one of
        // them, so it counts once. Entries lacking a name, address or data are skipped before the
        // cast.
        if (!entry->ifa_name || !entry->ifa_addr || !entry->ifa_data)
            continue;
        if (entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        const QString name = QString::fromLocal8Bit(entry->ifa_name);
        const LinkKind kind = classify(name, entry->ifa_flags);
        if (kind == LinkKind::ignored)
            continue;
        // The list's record holds the kernel's 32-bit counters, which wrap every 4 GiB; the
        // link's 64-bit counters are read from sysfs where it has them.
        const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
        quint64 received = stats->rx_bytes;
        quint64 sent = stats->tx_bytes;
        if (const auto wide = statistics64(name)) {
            received = wide->first;
            sent = wide->second;
        }
        switch (kind) {
        case LinkKind::wifi:
            sums.wifiReceived += received;
            sums.wifiSent += sent;
            break;
        case LinkKind::cellular:
            sums.cellularReceived += received;
            sums.cellularSent += sent;
            break;
        case LinkKind::ignored:
            break;
        }
    }
    return sums;
}

InterfaceCounters DataUsageService::readInterfaceCounters()
{
    // Copies are taken so that a concurrent setInterfaceListSource cannot change the source
    // partway through a read.
    ListReader reader;
    ListFreer freer;
    {
        QMutexLocker lock(&settingsMutex());
        reader = readerSlot();
        freer = freerSlot();
    }
    ifaddrs* head = nullptr;
    const int result = reader ? reader(&head) : getifaddrs(&head);
    // A failed read returns four zeros and frees nothing.
    if (result != 0)
        return {};
    const InterfaceCounters sums = sumInterfaceList(head);
    // A test's freer releases its list; getifaddrs' list goes to freeifaddrs; a reader set without
    // a freer keeps ownership of its own list.
    if (freer)
        freer(head);
    else if (!reader)
        freeifaddrs(head);
    return sums;
}
