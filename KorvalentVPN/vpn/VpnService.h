#pragma once

#include <QObject>

// The VPN connection controller. Main thread only.
class VpnService : public QObject
{
    Q_OBJECT
public:
    static VpnService& shared();

    // Asks the system to stop the tunnel of the current tunnel kind and returns at once; the
    // status then changes through the system's notifications. Nothing happens while no tunnel
    // manager exists.
    Q_INVOKABLE void disconnect();
};
