#pragma once

#include "platform/netext/VpnConfiguration.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class VpnManager;

// The connection of one VPN manager: its tunnel's status, and start and stop. The status is
// whatever the tunnel backend last reported for the manager's configuration. Every change
// is posted on the default notification centre as Notifications::vpnStatusDidChange with
// the connection as its object. Main thread only.
class VpnConnection : public QObject
{
    Q_OBJECT
public:
    VpnConnection(VpnManager* manager, QString configurationIdentifier);
    ~VpnConnection() override;

    VpnStatus status() const { return m_status; }
    VpnManager* manager() const { return m_manager; }
    QString configurationIdentifier() const { return m_configurationIdentifier; }

    // Starts the tunnel of the saved configuration (not of unsaved changes), handing the
    // options to the tunnel (a packet tunnel's start options; IKEv2 takes none). Returns an
    // error when the configuration is not saved, is disabled, or the backend refuses the
    // start; otherwise the status moves through the notifications. A tunnel already coming
    // up or up is left as it is.
    std::optional<VpnError> startVPNTunnel(const QVariantMap& options = {});
    // Asks the backend to stop the tunnel; the status follows through the notifications.
    void stopVPNTunnel();

    // For tunnel backends: the tunnel of a configuration has a new status. Every live
    // connection of that configuration takes it and posts the notification.
    static void publishStatus(const QString& configurationIdentifier, VpnStatus status);

private:
    void setStatus(VpnStatus status);

    VpnManager* m_manager; // the parent; outlives the connection
    QString m_configurationIdentifier;
    VpnStatus m_status = VpnStatus::disconnected;
};
