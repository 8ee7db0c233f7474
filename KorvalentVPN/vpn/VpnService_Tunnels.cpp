/*
 * Builds the start options for each tunnel kind and drives the packet-tunnel and IKEv2
 * configurations from the result of a load to the start of the tunnel. Each configure step takes
 * the error of the preceding load and the options, writes the protocol and the on-demand rule, and
 * saves. The save completion loads again, and that load's completion starts the tunnel. Every
 * completion captures a guarded pointer and the attempt, so it does nothing once the service is
 * gone or a later press or a disconnect has moved the attempt on.
 */
#include "vpn/VpnService.h"

#include "platform/ConsoleLog.h"
#include "platform/netext/VpnConnection.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "vpn/VpnKeychain.h"

// The tunnel configurations and start options: what the tunnel provider and the IKEv2
// client are given, and the fixed sequence load, configure, save, load again, start.
// Every failure ends the attempt with status 1.

std::optional<QVariantMap> VpnService::makeConfiguration(const ServerDTO& server, const QString& login)
{
    if (StoreVM::shared().tunnel() == TunnelType::ikev2) {
        // The domain wins over the bare address: a server with only an address connects to that
        // address.
        const std::optional<QString> address = server.domain ? server.domain : server.address;
        // No toast here, unlike the StillPass branch below.
        if (!address)
            return std::nullopt;
        // The login itself serves as the IKEv2 credentials.
        return QVariantMap{{QStringLiteral("address"), *address}, {QStringLiteral("credentials"), login}};
    }
    // StillPass (OpenVPN goes through the server's OpenVPN profile instead): every field is
    // required, also the obfuscation ones when obfuscation is off.
    if (!server.address || !server.stillPassv6PublicKey || !server.stillPassv6Port || !server.stillPassv6ObfsUid
        || !server.stillPassv6ObfsPubKey) {
        Toast::shared().show(localized(QStringLiteral("vpn.server.not.found")));
        ConsoleLog::print(QStringLiteral("SERVER_STILLPASSS_NOT_FOUND"));
        return std::nullopt;
    }
    return makeStillPassOptions(*server.stillPassv6PublicKey, *server.address, *server.stillPassv6Port, login,
                                *server.stillPassv6ObfsUid, *server.stillPassv6ObfsPubKey, StoreVM::shared().obfs());
}

QVariantMap VpnService::makeStillPassOptions(const QString& publicKey, const QString& address, qint64 port,
                                             const QString& login, const QString& obfsUid, const QString& obfsPubKey,
                                             bool obfs)
{
    QVariantMap options{
        {QStringLiteral("publicKey"), publicKey},
        {QStringLiteral("address"), address},
        {QStringLiteral("port"), port},
        {QStringLiteral("login"), login},
        {QStringLiteral("tunnelType"), QStringLiteral("stillpass")},
        {QStringLiteral("obfsEnabled"), obfs},
    };
    if (obfs) {
        options.insert(QStringLiteral("obfsUid"), obfsUid);
        options.insert(QStringLiteral("obfsPubKey"), obfsPubKey);
    }
    return options;
}

void VpnService::makeOpenVpnOptions(const QString& login, const QString& profile, const OptionsCompletion& completion)
{
    // Runs the completion at once, always with a value: the login is both user name and password,
    // and the profile travels as its UTF-8 bytes under "cert".
    completion(QVariantMap{
        {QStringLiteral("username"), login},
        {QStringLiteral("password"), login},
        {QStringLiteral("groupIdentifier"), groupIdentifier},
        {QStringLiteral("cert"), profile.toUtf8()},
    });
}

// One value of any other kind, such as a nested map, a list or an invalid variant, rejects the
// whole map; an empty map comes back empty. Doubles pass too.
std::optional<QVariantMap> VpnService::toProviderOptions(const QVariantMap& options)
{
    for (auto it = options.begin(); it != options.end(); ++it) {
        switch (it.value().typeId()) {
        case QMetaType::QString:
        case QMetaType::QByteArray:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            break;
        default:
            return std::nullopt;
        }
    }
    return options;
}

IKEv2Protocol VpnService::makeIKEv2Protocol(const QString& address, const QString& credentials)
{
    IKEv2Protocol protocol;
    protocol.serverAddress = address;
    protocol.deadPeerDetectionRate = IKEv2Protocol::DeadPeerDetectionRate::medium;
    protocol.username = credentials;
    VpnKeychain keychain;
    // The credentials are saved first so that the reference read next points at them; without a
    // reference the password reference is left empty.
    keychain.save(credentials, VpnKeychain::passwordKey);
    protocol.passwordReference = keychain.getPasswordReference(VpnKeychain::passwordKey).value_or(QByteArray());
    protocol.sharedSecretReference = QByteArray();
    protocol.disableMOBIKE = false;
    protocol.disableRedirect = false;
    protocol.enableRevocationCheck = false;
    protocol.enablePFS = false;
    protocol.useExtendedAuthentication = true;
    protocol.useConfigurationAttributeInternalIPSubnet = false;
    // Both identifiers are the server address.
    protocol.remoteIdentifier = address;
    protocol.localIdentifier = address;
    protocol.disconnectOnSleep = false;
    return protocol;
}

void VpnService::writeOnDemand(VpnManager& manager)
{
    // The rule is always written; only its enabled flag follows the kill-switch setting, and the
    // configuration itself is always enabled.
    manager.setOnDemandRules({OnDemandRule{OnDemandRule::Action::connect, OnDemandRule::InterfaceType::any}});
    manager.setOnDemandEnabled(StoreVM::shared().killSwitch());
    manager.setEnabled(true);
}

// --- Packet tunnel (StillPass, OpenVPN) ---

void VpnService::configureTunnelProvider(const std::optional<VpnError>& error, const QVariantMap& options,
                                         Attempt attempt)
{
    // This error is the one from the load that precedes configuring.
    if (error) {
        Toast::shared().show(error->localizedDescription);
        setStatus(StoreVM::Disconnected);
        return;
    }
    if (!m_tunnelManager)
        return;
    m_tunnelManager->setLocalizedDescription(configurationName);
    TunnelProviderProtocol protocol;
    // The address shown for the configuration is its name; the real endpoint reaches the provider
    // only through the options given at the start.
    protocol.serverAddress = configurationName;
    protocol.disconnectOnSleep = false;
    protocol.providerBundleIdentifier = tunnelBundleIdentifier;
    m_tunnelManager->setProtocolConfiguration(protocol);
    writeOnDemand(*m_tunnelManager);
    // The service can be destroyed before the save completes, hence the guarded pointer alongside
    // the attempt check.
    QPointer<VpnService> self(this);
    m_tunnelManager->saveToPreferences([self, options, attempt](const std::optional<VpnError>& saveError) {
        if (self && self->isCurrent(attempt))
            self->onTunnelProviderSaved(saveError, options, attempt);
    });
}

void VpnService::onTunnelProviderSaved(const std::optional<VpnError>& error, const QVariantMap& options,
                                       Attempt attempt)
{
    if (error) {
        Toast::shared().show(error->localizedDescription);
        setStatus(StoreVM::Disconnected);
        return;
    }
    if (!m_tunnelManager)
        return;
    QPointer<VpnService> self(this);
    // The reload's own error is not looked at: the start runs whatever it reports.
    m_tunnelManager->loadFromPreferences([self, options, attempt](const std::optional<VpnError>&) {
        if (self && self->isCurrent(attempt))
            self->startTunnelProvider(options);
    });
}

// Checks no attempt itself; its caller has already done so.
void VpnService::startTunnelProvider(const QVariantMap& options)
{
    if (!m_tunnelManager)
        return;
    // Options the provider cannot take do not stop the start: the tunnel is then started with an
    // empty map.
    const std::optional<QVariantMap> providerOptions = toProviderOptions(options);
    const std::optional<VpnError> error =
        m_tunnelManager->connection().startVPNTunnel(providerOptions.value_or(QVariantMap()));
    if (error) {
        Toast::shared().show(error->localizedDescription);
        ConsoleLog::print(QStringLiteral("FAILED_GET_SERVER_FOR_CONNECT"));
        setStatus(StoreVM::Disconnected);
    }
}

// --- IKEv2 ---

void VpnService::configureIKEv2(const std::optional<VpnError>& error, const QVariantMap& options, Attempt attempt)
{
    // The IKEv2 path shows no toast on failure, only status 1.
    if (error || !m_manager) {
        setStatus(StoreVM::Disconnected);
        return;
    }
    const QVariant address = options.value(QStringLiteral("address"));
    const QVariant credentials = options.value(QStringLiteral("credentials"));
    // A missing key yields an invalid variant, which fails this check like any non-text value.
    if (address.typeId() != QMetaType::QString || credentials.typeId() != QMetaType::QString) {
        setStatus(StoreVM::Disconnected);
        return;
    }
    m_manager->setProtocolConfiguration(makeIKEv2Protocol(address.toString(), credentials.toString()));
    writeOnDemand(*m_manager);
    QPointer<VpnService> self(this);
    // Only the attempt is captured; the options are already written into the protocol.
    m_manager->saveToPreferences([self, attempt](const std::optional<VpnError>& saveError) {
        if (self && self->isCurrent(attempt))
            self->onIKEv2Saved(saveError, attempt);
    });
}

void VpnService::onIKEv2Saved(const std::optional<VpnError>& error, Attempt attempt)
{
    if (error || !m_manager) {
        setStatus(StoreVM::Disconnected);
        return;
    }
    QPointer<VpnService> self(this);
    m_manager->loadFromPreferences([self, attempt](const std::optional<VpnError>&) {
        if (self && self->isCurrent(attempt))
            self->startIKEv2();
    });
}

void VpnService::startIKEv2()
{
    if (!m_manager)
        return;
    // A returned error means the tunnel did not start; success is reported later through the
    // status notifications.
    if (m_manager->connection().startVPNTunnel()) {
        ConsoleLog::print(QStringLiteral("FAILED_GET_SERVER_FOR_CONNECT"));
        setStatus(StoreVM::Disconnected);
    }
}
