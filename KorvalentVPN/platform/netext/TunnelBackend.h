#pragma once

#include "platform/netext/VpnConfiguration.h"

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// What a connection asks a backend to bring up: the saved configuration as it stands.
struct TunnelStartRequest {
    QString configurationIdentifier;
    VpnProtocol protocol;
    // A packet tunnel's start options (text, numbers, booleans and bytes); empty for IKEv2.
    QVariantMap options;
    bool onDemandEnabled = false;
    QList<OnDemandRule> onDemandRules;
};

// A tunnel provider (the program that runs a packet tunnel) as a backend offers it.
struct TunnelProviderInfo {
    QString bundleIdentifier;
    QString bundleVersion;
    QString bundleShortVersion;
};

// What a backend knows of a tunnel provider when its activation is requested.
struct TunnelProviderState {
    std::optional<TunnelProviderInfo> offered;   // none: the backend cannot run it
    std::optional<TunnelProviderInfo> installed; // activated earlier and still in place
    bool needsUserApproval = false;              // activation waits for the user
};

// The part of the system that actually brings tunnels up and down. VpnConnection calls it;
// nothing else does. One backend serves the whole process: `shared` makes the one named by
// the setting KORVALENT_VPN_BACKEND: "simulated"; "none", the backend that reports that no
// VPN service is available; unset or "networkmanager", NetworkManager when it answers on the
// system bus, else "none" with what is missing. The backend is made at its first use, and
// only NetworkManager's loads its module (PlatformModule). No tunnel is ever reported up
// that is not.
//
// Contract: every call comes on the main thread and returns at once. `startTunnel` returns
// an error when it refuses the start; otherwise the backend reports every status change of
// the configuration's tunnel through `report`, later, on the main thread (never from inside
// startTunnel or stopTunnel). `status` answers synchronously, also for a tunnel that was
// up before this process started, so that the program can take it over.
class TunnelBackend
{
public:
    virtual ~TunnelBackend() = default;

    virtual QString name() const = 0;
    virtual std::optional<VpnError> startTunnel(const TunnelStartRequest& request) = 0;
    virtual void stopTunnel(const QString& configurationIdentifier) = 0;
    virtual VpnStatus status(const QString& configurationIdentifier) const = 0;
    // The configuration was removed from the preferences: whatever the backend keeps for it
    // outside the preferences goes too.
    virtual void removeConfiguration(const QString& configurationIdentifier) { Q_UNUSED(configurationIdentifier) }
    // The user's kill-switch setting, told at each change (VpnService). The backend holds it:
    // a start raises the block only while it is on and the start's configuration has it too.
    // Off: a block of this backend goes at once, whether a tunnel is up or not (the tunnel is
    // left as it is), and no later step of an attempt under way (a name lookup, a store or an
    // activation answered, a resume) raises, stores or keeps one. On: the next start with
    // the kill switch raises it; nothing comes up in the middle of an attempt. Until told,
    // the setting counts as on (the start's configuration alone decides).
    virtual void setKillSwitch(bool on)
    {
        if (!on)
            killSwitchTurnedOff();
    }
    // The block is to go now (the user lifted it, or turned the kill switch off). A backend
    // whose kill switch blocks traffic lifts the block at once, whether a tunnel is up or
    // not; the tunnel itself is left as it is, and the setting too.
    virtual void killSwitchTurnedOff() {}
    // Whether a kill-switch block of this backend holds traffic outside the tunnel on the
    // system now: raised in this run, or left by an earlier one and not lifted since. Every
    // change is reported (reportBlock).
    virtual bool blocksTraffic() const { return false; }
    // Brings a configuration's tunnel back from what the backend kept of its last start,
    // without start options: the way back while a block keeps the service that gives them out
    // of reach. An error when the backend kept nothing it can start; otherwise as startTunnel.
    virtual std::optional<VpnError> resumeTunnel(const QString& configurationIdentifier);
    // The program is about to end (its event loop has stopped). What the backend asked of the
    // system and must reach it before the process goes (the removal of a kill-switch block
    // that was lifted) is waited for, a short bounded time; tunnels that are up, and a block
    // still wanted, stay as they are.
    virtual void prepareToQuit() {}

    // Tunnel providers, for the activation request of platform/sysext.
    virtual TunnelProviderState tunnelProviderState(const QString& bundleIdentifier) const = 0;
    // The activation of a provider went through.
    virtual void tunnelProviderActivated(const TunnelProviderInfo& provider) { Q_UNUSED(provider) }

    // Posted on the default notification centre when blocksTraffic changes, with "blocking"
    // (bool) in its user info.
    static inline const QString blockDidChange = QStringLiteral("killSwitchBlockDidChange");

    // Linux has no StillPass tunnel: every backend refuses a start of one (the packet tunnel
    // its "tunnelType" option names) with this error, which says what to choose instead; no
    // error for any other start.
    static std::optional<VpnError> stillPassRefusal(const TunnelStartRequest& request);

    static TunnelBackend& shared();
    // Whether the shared backend is made already (used, or installed by a test).
    static bool isShared();
    // Tests install a backend of their own; null restores the configured one at next use.
    static void setShared(std::unique_ptr<TunnelBackend> backend);
    // The backend for a setting's value.
    static std::unique_ptr<TunnelBackend> create(const QString& name);

protected:
    // Hands a status change of a configuration's tunnel to its connections.
    static void report(const QString& configurationIdentifier, VpnStatus status);
    // Hands a change of blocksTraffic to the program (blockDidChange).
    static void reportBlock(bool blocking);
};

// There is no VPN service to drive. Every start fails with a message that says so (and names
// what is missing, or why the program's NetworkManager support did not load, when known), no
// tunnel provider is offered, and every status is disconnected.
class UnavailableTunnelBackend : public TunnelBackend
{
public:
    // `missing`: what a user would install or start, e.g. "NetworkManager"; empty when unknown.
    explicit UnavailableTunnelBackend(QString missing = {}) : m_missing(std::move(missing)) {}
    // The module that drives NetworkManager could not be loaded; `why` is the loader's word.
    static std::unique_ptr<UnavailableTunnelBackend> withoutModule(QString why);
    QString name() const override { return QStringLiteral("unavailable"); }
    std::optional<VpnError> startTunnel(const TunnelStartRequest& request) override;
    void stopTunnel(const QString&) override {}
    VpnStatus status(const QString&) const override { return VpnStatus::disconnected; }
    TunnelProviderState tunnelProviderState(const QString&) const override { return {}; }

private:
    QString m_missing;
    QString m_moduleError;
};
