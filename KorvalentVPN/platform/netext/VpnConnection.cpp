#include "platform/netext/VpnConnection.h"

#include "platform/NotificationCenter.h"
#include "platform/netext/TunnelBackend.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/VpnManager.h"
#include "platform/netext/VpnPreferences.h"

#include <QList>

namespace {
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
    , m_status(TunnelBackend::shared().status(m_configurationIdentifier))
{
    liveConnections().append(this);
}

VpnConnection::~VpnConnection()
{
    liveConnections().removeOne(this);
}

std::optional<VpnError> VpnConnection::startVPNTunnel(const QVariantMap& options)
{
    const VpnPreferences::ReadResult saved = VpnPreferences::read(m_configurationIdentifier);
    if (saved.status != VpnPreferences::ReadStatus::found || !saved.record.protocolConfiguration) {
        return VpnError{VpnError::Code::configurationInvalid,
                        localizedOr(QStringLiteral("vpn.error.configuration.invalid"),
                                    QStringLiteral("The VPN configuration is missing or cannot be read."))};
    }
    if (!saved.record.enabled)
        return VpnError{VpnError::Code::configurationDisabled,
                        localizedOr(QStringLiteral("vpn.error.configuration.disabled"),
                                    QStringLiteral("The VPN configuration is disabled."))};
    if (m_status == VpnStatus::connecting || m_status == VpnStatus::connected || m_status == VpnStatus::reasserting)
        return std::nullopt;

    TunnelStartRequest request;
    request.configurationIdentifier = m_configurationIdentifier;
    request.protocol = *saved.record.protocolConfiguration;
    request.options = options;
    request.onDemandEnabled = saved.record.onDemandEnabled;
    request.onDemandRules = saved.record.onDemandRules;
    return TunnelBackend::shared().startTunnel(request);
}

void VpnConnection::stopVPNTunnel()
{
    TunnelBackend::shared().stopTunnel(m_configurationIdentifier);
}

void VpnConnection::publishStatus(const QString& configurationIdentifier, VpnStatus status)
{
    // A copy: an observer may create or destroy connections while it handles a post.
    const QList<VpnConnection*> connections = liveConnections();
    for (VpnConnection* c : connections) {
        if (liveConnections().contains(c) && c->m_configurationIdentifier == configurationIdentifier)
            c->setStatus(status);
    }
}

void VpnConnection::setStatus(VpnStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    NotificationCenter::defaultCenter().post(Notifications::vpnStatusDidChange, {}, this);
}
