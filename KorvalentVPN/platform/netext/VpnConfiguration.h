#pragma once

// The vocabulary of the VPN preferences: connection statuses, errors, protocol settings and
// on-demand rules. Plain values; the managers (VpnManager.h) hold and persist them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <variant>

// The status of a VPN connection. The numbers are the ones the app state and the screens
// compare against, so they never change.
enum class VpnStatus { invalid = 0, disconnected = 1, connecting = 2, connected = 3, reasserting = 4, disconnecting = 5 };

// An error of a preferences call or of a tunnel start, with the text a user may be shown.
struct VpnError {
    enum class Code {
        configurationInvalid = 1,
        configurationDisabled = 2,
        connectionFailed = 3,
        configurationStale = 4,
        configurationReadWriteFailed = 5,
        configurationUnknown = 6,
    };
    Code code = Code::configurationUnknown;
    QString localizedDescription;
};

// The completion of a load, save or remove: no error, or what went wrong.
using VpnCompletion = std::function<void(const std::optional<VpnError>&)>;

// Asks the system to act on its own when the network changes: `connect` on a matching
// interface is how the kill switch keeps the tunnel up.
struct OnDemandRule {
    enum class Action { connect, disconnect, evaluateConnection, ignore };
    enum class InterfaceType { any, ethernet, wifi, cellular };
    Action action = Action::connect;
    InterfaceType interfaceTypeMatch = InterfaceType::any;

    bool operator==(const OnDemandRule&) const = default;
};

// Settings that every protocol has. Secrets are never held here: `passwordReference` names
// an item of the secret store.
struct VpnProtocolSettings {
    QString serverAddress;
    QString username;
    QByteArray passwordReference;
    bool disconnectOnSleep = false;

    bool operator==(const VpnProtocolSettings&) const = default;
};

// The system's own IKEv2 client.
struct IKEv2Protocol : VpnProtocolSettings {
    enum class DeadPeerDetectionRate { none, low, medium, high };
    DeadPeerDetectionRate deadPeerDetectionRate = DeadPeerDetectionRate::medium;
    QByteArray sharedSecretReference;
    bool disableMOBIKE = false;
    bool disableRedirect = false;
    bool enableRevocationCheck = false;
    bool enablePFS = false;
    bool useExtendedAuthentication = false;
    bool useConfigurationAttributeInternalIPSubnet = false;
    QString remoteIdentifier;
    QString localIdentifier;

    bool operator==(const IKEv2Protocol&) const = default;
};

// A packet tunnel run by a tunnel provider, named by its bundle identifier.
struct TunnelProviderProtocol : VpnProtocolSettings {
    QString providerBundleIdentifier;
    QVariantMap providerConfiguration;

    bool operator==(const TunnelProviderProtocol&) const = default;
};

using VpnProtocol = std::variant<IKEv2Protocol, TunnelProviderProtocol>;

// Everything a manager saves: one configuration.
struct VpnConfigurationRecord {
    QString localizedDescription;
    std::optional<VpnProtocol> protocolConfiguration;
    QList<OnDemandRule> onDemandRules;
    bool onDemandEnabled = false;
    bool enabled = false;
    qint64 created = 0; // ms since the epoch of the first save; orders the saved configurations

    bool operator==(const VpnConfigurationRecord&) const = default;
};
