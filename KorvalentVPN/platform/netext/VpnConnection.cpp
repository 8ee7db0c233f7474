/*
 * Keeps each live connection's view of its configuration's tunnel status in step with the shared
 * tunnel backend. A process-wide list holds every connection from construction to destruction.
 * publishStatus walks that list to hand backend reports to the matching connections, and
 * backendInUse fills in statuses never read. A status is read from the backend the first time it
 * is needed. Later changes are posted as vpnStatusDidChange only when they differ from the held
 * value. Starts read the saved preferences, not the manager's memory, before handing a request to
 * the backend.
 */
#include "platform/netext/VpnConnection.h"

#include "platform/NotificationCenter.h"
#include "platform/netext/TunnelBackend.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/VpnManager.h"
#include "platform/netext/VpnPreferences.h"

#include <QList>

namespace {
// Built at first use. It holds raw pointers that the destructor removes, so the list never keeps a
// connection alive.
QList<VpnConnection*>& liveConnections()
{
    static QList<VpnConnection*> list;
    return list;
}
}

VpnConnection::VpnConnection(VpnManager* manager, QString configurationIdentifier)
    : QObject(manager)
    , m_manager(manager)
    , m_configurationIdentifier(std::move(configurationIdentifier))
{
    // With a backend in use every live connection holds a status, so that each report it
    // makes is compared with what the connection knew before.
    if (TunnelBackend::isShared())
        m_status = TunnelBackend::shared().status(m_configurationIdentifier);
    // From here until the destructor, publishStatus and backendInUse can reach this connection.
    liveConnections().append(this);
}

VpnConnection::~VpnConnection()
{
    liveConnections().removeOne(this);
}

VpnStatus VpnConnection::status() const
{
    // The first read may create the shared backend, which is why m_status is mutable and this
    // const method may fill it.
    if (!m_status)
        m_status = TunnelBackend::shared().status(m_configurationIdentifier);
    return *m_status;
}

std::optional<VpnError> VpnConnection::startVPNTunnel(const QVariantMap& options)
{
    const VpnPreferences::ReadResult saved = VpnPreferences::read(m_configurationIdentifier);
    // A missing, unreadable or corrupt file and a record without a protocol all give
    // configurationInvalid. The disabled check comes only after it.
    if (saved.status != VpnPreferences::ReadStatus::found || !saved.record.protocolConfiguration) {
        return VpnError{VpnError::Code::configurationInvalid,
                        localizedOr(QStringLiteral("vpn.error.configuration.invalid"),
                                    QStringLiteral("The VPN configuration is missing or cannot be read."))};
    }
    if (!saved.record.enabled)
        return VpnError{VpnError::Code::configurationDisabled,
                        localizedOr(QStringLiteral("vpn.error.configuration.disabled"),
                                    QStringLiteral("The VPN configuration is disabled."))};
    const VpnStatus now = status();
    // Connecting, connected and reasserting count as already up, so this returns no error without
    // asking the backend again. Disconnected, disconnecting and invalid go on to a start.
    if (now == VpnStatus::connecting || now == VpnStatus::connected || now == VpnStatus::reasserting)
        return std::nullopt;

    TunnelStartRequest request;
    request.configurationIdentifier = m_configurationIdentifier;
    // The protocol comes from the saved record, so unsaved edits in the manager never reach the
    // tunnel.
    request.protocol = *saved.record.protocolConfiguration;
    request.options = options;
    request.onDemandEnabled = saved.record.onDemandEnabled;
    request.onDemandRules = saved.record.onDemandRules;
    // An error here is a refusal. Otherwise the status arrives later through report and
    // publishStatus, never within this call.
    return TunnelBackend::shared().startTunnel(request);
}

std::optional<VpnError> VpnConnection::resumeVPNTunnel()
{
    const VpnStatus now = status();
    if (now == VpnStatus::connecting || now == VpnStatus::connected || now == VpnStatus::reasserting)
        return std::nullopt;
    // Same check as a start, against the held status.
    return TunnelBackend::shared().resumeTunnel(m_configurationIdentifier);
}

void VpnConnection::stopVPNTunnel()
{
    // The stop is passed on whatever the held status is.
    TunnelBackend::shared().stopTunnel(m_configurationIdentifier);
}

void VpnConnection::publishStatus(const QString& configurationIdentifier, VpnStatus status)
{
    // A copy: an observer may create or destroy connections while it handles a post.
    const QList<VpnConnection*> connections = liveConnections();
    for (VpnConnection* c : connections) {
        // An observer run by an earlier setStatus may have destroyed c, so the pointer is checked
        // against the current list before it is used.
        if (liveConnections().contains(c) && c->m_configurationIdentifier == configurationIdentifier)
            c->setStatus(status);
    }
}

void VpnConnection::backendInUse(const TunnelBackend& backend)
{
    for (VpnConnection* c : liveConnections()) {
        // Connections that already hold a status keep it, so the backend's next report is compared
        // with it.
        if (!c->m_status)
            c->m_status = backend.status(c->m_configurationIdentifier);
    }
}

void VpnConnection::setStatus(VpnStatus status)
{
    // Only a backend that is not (yet) the shared one reports to a connection without a
    // status: the report is news, and reading the shared backend now could make another.
    if (m_status == status)
        return;
    // Assigned before posting, so observers that call status() see the new value.
    m_status = status;
    NotificationCenter::defaultCenter().post(Notifications::vpnStatusDidChange, {}, this);
}
