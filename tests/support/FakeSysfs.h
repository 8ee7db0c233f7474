#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder that stands for /sys in tests of the interface counters: links are added under
// class/net/<name> with the markers the classification reads.
class FakeSysfs
{
public:
    struct Link {
        int type = 1;          // hardware type (1 Ethernet, 772 loopback, 65534 none, 519 raw IP)
        bool device = true;    // a device behind the link (physical)
        QString devtype;       // DEVTYPE of uevent: "wlan", "wwan", "bridge", ...
        bool wireless = false; // the wireless folder of a Wi-Fi link
    };

    FakeSysfs();
    QString root() const { return m_dir.path(); }
    void addLink(const QString& name, const Link& link);
    // The link's 64-bit byte counters (statistics/rx_bytes and tx_bytes).
    void setStatistics(const QString& name, quint64 received, quint64 sent);

private:
    QTemporaryDir m_dir;
};
