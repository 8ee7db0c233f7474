/*
 * Builds a fake sysfs tree in a temporary folder that is removed along with the object. addLink
 * creates class/net/<name> with its type and uevent files and, optionally, device and wireless
 * folders, and setStatistics writes that link's byte counters.
 */
#include "support/FakeSysfs.h"

#include <QDir>
#include <QFile>

FakeSysfs::FakeSysfs()
{
    QDir().mkpath(m_dir.filePath("class/net"));
}

void FakeSysfs::addLink(const QString& name, const Link& link)
{
    const QString dir = m_dir.filePath("class/net/" + name);
    QDir().mkpath(dir);
    auto write = [&](const QString& file, const QByteArray& text) {
        QFile f(dir + "/" + file);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    };
    write("type", QByteArray::number(link.type) + "\n");
    // IFINDEX is the same for every link. For example, "wlan0" with devtype "wlan" gives
    // "DEVTYPE=wlan\nINTERFACE=wlan0\nIFINDEX=2\n".
    QByteArray uevent = "INTERFACE=" + name.toUtf8() + "\nIFINDEX=2\n";
    if (!link.devtype.isEmpty())
        uevent.prepend("DEVTYPE=" + link.devtype.toUtf8() + "\n");
    write("uevent", uevent);
    if (link.device)
        QDir().mkpath(dir + "/device");
    if (link.wireless)
        QDir().mkpath(dir + "/wireless");
}

void FakeSysfs::setStatistics(const QString& name, quint64 received, quint64 sent)
{
    const QString dir = m_dir.filePath("class/net/" + name + "/statistics");
    QDir().mkpath(dir);
    auto write = [&](const QString& file, quint64 value) {
        QFile f(dir + "/" + file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(value) + "\n");
    };
    // Each call rewrites both files, so a test can change the counters between readings.
    write("rx_bytes", received);
    write("tx_bytes", sent);
}
