#include "platform/netext/TunnelBackend.h"

#include "platform/Config.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/netext/VpnConnection.h"

#include <cstdio>

namespace {
std::unique_ptr<TunnelBackend>& sharedSlot()
{
    static std::unique_ptr<TunnelBackend> backend;
    return backend;
}
}

TunnelBackend& TunnelBackend::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = create(Config::instance().vpnBackend);
    return *slot;
}

void TunnelBackend::setShared(std::unique_ptr<TunnelBackend> backend)
{
    sharedSlot() = std::move(backend);
}

std::unique_ptr<TunnelBackend> TunnelBackend::create(const QString& name)
{
    if (name == QLatin1String("simulated"))
        return std::make_unique<SimulatedTunnelBackend>();
    if (!name.isEmpty()) {
        const QByteArray line = "Unknown VPN backend \"" + name.toUtf8() + "\"; no VPN service will be used\n";
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    return std::make_unique<UnavailableTunnelBackend>();
}

void TunnelBackend::report(const QString& configurationIdentifier, VpnStatus status)
{
    VpnConnection::publishStatus(configurationIdentifier, status);
}

std::optional<VpnError> UnavailableTunnelBackend::startTunnel(const TunnelStartRequest&)
{
    return VpnError{VpnError::Code::connectionFailed,
                    localizedOr(QStringLiteral("vpn.error.service.unavailable"),
                                QStringLiteral("No VPN service is available on this system"))};
}
