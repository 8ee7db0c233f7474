/*
 * Keeps the process-wide tunnel backend in a function-local slot. shared() creates it on first use
 * from the configured name and tells VpnConnection which backend is in use. create() maps a name
 * to the simulated backend, to an unavailable one, or to the NetworkManager backend loaded from a
 * separate module. Each fallback is written to stderr and gives an UnavailableTunnelBackend that
 * remembers why. The base class also forwards statuses to VpnConnection and block changes to
 * NotificationCenter, and supplies the shared StillPass and resume refusals.
 */
#include "platform/netext/TunnelBackend.h"

#include "platform/Config.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformModule.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/netext/VpnConnection.h"

#include <QFileInfo>

#include <cstdio>

namespace {
std::unique_ptr<TunnelBackend>& sharedSlot()
{
    // A function-local static is built on first use, so it does not depend on the order of static
    // initialisation.
    static std::unique_ptr<TunnelBackend> backend;
    return backend;
}

// Whether the system bus is plainly absent: its address (GLib's default when none is set)
// names a socket file that does not exist. NetworkManager cannot answer then, so neither its
// module nor libnm's stack is loaded to find that out. Any other form of address is left to
// libnm.
bool systemBusAbsent()
{
    QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = "unix:path=/var/run/dbus/system_bus_socket";
    const QByteArray prefix = "unix:path=";
    // A list of addresses (';') or an address with extra options (',') is not checked here. With
    // no variable set, the default address checks /var/run/dbus/system_bus_socket.
    if (!address.startsWith(prefix) || address.contains(';') || address.contains(','))
        return false;
    // D-Bus addresses percent-escape their bytes, so the path is decoded before it is checked.
    return !QFileInfo::exists(QString::fromLocal8Bit(QByteArray::fromPercentEncoding(address.mid(prefix.size()))));
}
}

TunnelBackend& TunnelBackend::shared()
{
    auto& slot = sharedSlot();
    // Every path of create() returns a backend, so after this the slot is never empty and the
    // creation happens once.
    if (!slot) {
        slot = create(Config::instance().vpnBackend);
        VpnConnection::backendInUse(*slot);
    }
    return *slot;
}

bool TunnelBackend::isShared()
{
    return sharedSlot() != nullptr;
}

void TunnelBackend::setShared(std::unique_ptr<TunnelBackend> backend)
{
    // Passing null empties the slot, so the next shared() creates a backend from the configuration
    // again; VpnConnection is then told nothing.
    sharedSlot() = std::move(backend);
    if (sharedSlot())
        VpnConnection::backendInUse(*sharedSlot());
}

std::unique_ptr<TunnelBackend> TunnelBackend::create(const QString& name)
{
    // Writes straight to stderr with no formatting, so a name or reason containing '%' is printed
    // as it is.
    auto say = [](const QByteArray& line) { std::fwrite(line.constData(), 1, size_t(line.size()), stderr); };
    if (name == QLatin1String("simulated"))
        return std::make_unique<SimulatedTunnelBackend>();
    if (name == QLatin1String("none"))
        return std::make_unique<UnavailableTunnelBackend>();
    // An empty name means NetworkManager, the default.
    if (name.isEmpty() || name == QLatin1String("networkmanager")) {
        // Checked first, so a plainly absent bus never loads the module or libnm.
        if (systemBusAbsent()) {
            say("No VPN service: NetworkManager does not answer (there is no system bus)\n");
            return std::make_unique<UnavailableTunnelBackend>(QStringLiteral("NetworkManager"));
        }
        // The NetworkManager backend is a module of its own (see PlatformModule.h).
        QString why;
        using Factory = TunnelBackend* (*)(QString* missing);
        // The factory is looked up by symbol name; on failure, why holds the loader's reason.
        const auto connect = reinterpret_cast<Factory>(
            PlatformModule::resolve(QStringLiteral("korvalent_networkmanager"), "korvalent_networkmanager_connect", &why));
        if (!connect) {
            say("No VPN service: the NetworkManager support cannot be loaded: " + why.toUtf8() + "\n");
            return UnavailableTunnelBackend::withoutModule(why);
        }
        QString missing;
        // The backend returned is taken over here. When it is null, the factory has named the
        // service that did not answer in missing.
        if (TunnelBackend* backend = connect(&missing))
            return std::unique_ptr<TunnelBackend>(backend);
        say("No VPN service: " + missing.toUtf8() + " does not answer\n");
        return std::make_unique<UnavailableTunnelBackend>(missing);
    }
    // An unknown name gives an unavailable backend with no reason, so its start error is the
    // generic one.
    say("Unknown VPN backend \"" + name.toUtf8() + "\"; no VPN service will be used\n");
    return std::make_unique<UnavailableTunnelBackend>();
}

void TunnelBackend::report(const QString& configurationIdentifier, VpnStatus status)
{
    VpnConnection::publishStatus(configurationIdentifier, status);
}

void TunnelBackend::reportBlock(bool blocking)
{
    NotificationCenter::defaultCenter().post(blockDidChange, {{QStringLiteral("blocking"), blocking}});
}

std::optional<VpnError> TunnelBackend::stillPassRefusal(const TunnelStartRequest& request)
{
    // Only a tunnelType option of "stillpass" is refused; an absent option or any other type gives
    // nullopt.
    if (request.options.value(QStringLiteral("tunnelType")).toString() != QLatin1String("stillpass"))
        return std::nullopt;
    return VpnError{VpnError::Code::connectionFailed,
                    localizedOr(QStringLiteral("vpn.error.stillpass.unavailable"),
                                QStringLiteral("Gamma (StillPass) is not available on Linux. Choose Delta "
                                               "(OpenVPN) or Alpha (IKEv2) in the profile to connect."))};
}

std::optional<VpnError> TunnelBackend::resumeTunnel(const QString&)
{
    // Refuses any identifier. A backend that keeps its starts overrides this, as
    // SimulatedTunnelBackend does.
    return VpnError{VpnError::Code::configurationInvalid,
                    localizedOr(QStringLiteral("vpn.error.resume.nothing"),
                                QStringLiteral("No VPN connection of an earlier start is kept to bring back."))};
}

std::unique_ptr<UnavailableTunnelBackend> UnavailableTunnelBackend::withoutModule(QString why)
{
    auto backend = std::make_unique<UnavailableTunnelBackend>();
    // Stored after construction, so m_missing stays empty and startTunnel reports the module
    // error.
    backend->m_moduleError = std::move(why);
    return backend;
}

std::optional<VpnError> UnavailableTunnelBackend::startTunnel(const TunnelStartRequest&)
{
    // A module error is reported ahead of a missing service, and the generic message is used only
    // when neither is set.
    if (!m_moduleError.isEmpty())
        return VpnError{VpnError::Code::connectionFailed,
                        localizedOr(QStringLiteral("vpn.error.service.module"),
                                    QStringLiteral("No VPN service is available: the NetworkManager support of "
                                                   "this program cannot be loaded (%1). Reinstall the program, "
                                                   "or install NetworkManager's library (libnm)."))
                            .arg(m_moduleError)};
    // %1 is filled with the service name that did not answer, such as "NetworkManager" when there
    // is no system bus.
    if (!m_missing.isEmpty())
        return VpnError{VpnError::Code::connectionFailed,
                        localizedOr(QStringLiteral("vpn.error.service.missing"),
                                    QStringLiteral("No VPN service is available on this system: %1 is not running. "
                                                   "Install and start NetworkManager to connect."))
                            .arg(m_missing)};
    return VpnError{VpnError::Code::connectionFailed,
                    localizedOr(QStringLiteral("vpn.error.service.unavailable"),
                                QStringLiteral("No VPN service is available on this system"))};
}
