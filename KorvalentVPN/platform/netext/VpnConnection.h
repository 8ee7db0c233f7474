#pragma once

#include "platform/netext/VpnConfiguration.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class TunnelBackend;
class VpnManager;

// The connection of one VPN manager: its tunnel's status, and start and stop. The status is
// whatever the tunnel backend last reported for the manager's configuration. Every change
// is posted on the default notification centre as Notifications::vpnStatusDidChange with
// the connection as its object. Main thread only.
//
// Making a connection does not make the backend (which may load a module and ask a system
// service): without a backend in use, its status is first read when it is asked for, or
// when the backend comes into use for some other reason, whichever is first. A tunnel that
// was up before the program started is seen either way, and every change the backend
// reports is compared with what the connection held before it.
class VpnConnection : public QObject
{
    Q_OBJECT
public:
    VpnConnection(VpnManager* manager, QString configurationIdentifier);
    ~VpnConnection() override;

    VpnStatus status() const;
    VpnManager* manager() const { return m_manager; }
    QString configurationIdentifier() const { return m_configurationIdentifier; }

    // Starts the tunnel of the saved configuration (not of unsaved changes), handing the
    // options to the tunnel (a packet tunnel's start options; IKEv2 takes none). Returns an
    // error when the configuration is not saved, is disabled, or the backend refuses the
    // start; otherwise the status moves through the notifications. A tunnel already coming
    // up or up is left as it is.
    std::optional<VpnError> startVPNTunnel(const QVariantMap& options = {});
    // Brings the tunnel back from what the backend kept of its last start, without start
    // options (TunnelBackend::resumeTunnel). A tunnel already coming up or up is left as it is.
    std::optional<VpnError> resumeVPNTunnel();
    // Asks the backend to stop the tunnel; the status follows through the notifications.
    void stopVPNTunnel();

    // For tunnel backends: the tunnel of a configuration has a new status. Every live
    // connection of that configuration takes it and posts the notification.
    static void publishStatus(const QString& configurationIdentifier, VpnStatus status);
    // For TunnelBackend: `backend` is now in use. Connections that have not read their status
    // yet take it from there, as they would have when they were made.
    static void backendInUse(const TunnelBackend& backend);

private:
    void setStatus(VpnStatus status);

    VpnManager* m_manager; // the parent; outlives the connection
    QString m_configurationIdentifier;
    mutable std::optional<VpnStatus> m_status; // none: not read from the backend yet
};
