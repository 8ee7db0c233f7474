#pragma once

#include "platform/netext/NetworkManagerSecretAgent.h"
#include "platform/netext/NetworkManagerTunnelProfile.h"
#include "platform/netext/TunnelBackend.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

struct _NMClient;
struct _NMActiveConnection;
struct _GObject;
class NetworkManagerKillSwitch;

// Tunnels through NetworkManager (libnm), the system VPN of Linux desktops. Each
// configuration of ours has its own NetworkManager profiles (NetworkManagerTunnelProfile):
// profiles of the user are never read for writing, changed, activated or removed. Every start
// rewrites our profile from the saved configuration (a profile deleted or edited behind our
// back is made again), then activates it; the status follows NetworkManager's active connection.
//
// Secrets never reach a profile or a command line: a secret agent of ours
// (NetworkManagerSecretAgent) answers NetworkManager with the password of the running attempt
// (OpenVPN: from the start options; IKEv2: from the secret store item the configuration
// refers to). It answers only for our own profiles, and only once per attempt (a request for
// new secrets means the server refused them).
//
// StillPass has no tunnel here: its start is refused with a message that says so.
//
// Kill switch. While it is on, the tunnel profile takes no default route of its own but the
// two halves of the address space (0.0.0.0/1 and 128.0.0.0/1, ::/1 and 8000::/1), also in a
// table of the kill switch's own, and the block (NetworkManagerKillSwitch) sends everything
// but the servers and the local networks to that table, and refuses it while the tunnel is
// down.
// The block comes up with a start that has the kill switch on while the user's setting is on
// (setKillSwitch: the backend holds it), and goes with the stop, with a start without it,
// when the user lifts it (killSwitchTurnedOff) and when the user turns the setting off: then
// also at every later step of the attempt under way (its servers' names answered, the
// block's store or activation answered, a resume), none of which raises or keeps it again.
// A server name that the system's resolver cannot resolve ends the attempt at once, with no
// block; of several names, the ones resolved go on.
// It cannot guarantee: traffic of other programs that route by their own rules or tables
// ahead of ours (another VPN, containers), or that bind their sockets to an interface; what
// goes to the local networks (their private and link-local parts); what goes to the servers
// by the tunnel's own protocol and port; a server given by name is let through by (at most a
// few of) the addresses it had when the kill switch came up; and nothing is blocked before
// the block is up or if NetworkManager refuses the profile (the user is told).
//
// Main thread only; libnm's callbacks arrive through the GLib main context that Qt's event
// dispatcher runs.
class NetworkManagerTunnelBackend : public QObject, public TunnelBackend
{
    Q_OBJECT
public:
    using Kind = NetworkManagerTunnelProfile::Kind;

    // NetworkManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS, when set). Null, with what is
    // missing in `missing`, when it does not answer.
    static std::unique_ptr<NetworkManagerTunnelBackend> connectToSystem(QString* missing);
    ~NetworkManagerTunnelBackend() override;

    QString name() const override { return QStringLiteral("networkmanager"); }
    std::optional<VpnError> startTunnel(const TunnelStartRequest& request) override;
    void stopTunnel(const QString& configurationIdentifier) override;
    VpnStatus status(const QString& configurationIdentifier) const override;
    void removeConfiguration(const QString& configurationIdentifier) override;
    void setKillSwitch(bool on) override;
    void killSwitchTurnedOff() override;
    bool blocksTraffic() const override;
    // Our saved profile of the configuration, activated as it is (an earlier version's is
    // given the kill switch's routes first, while a block is up), the password from what the
    // profile and the secret store hold. The block then lets out this profile's servers, by
    // its own protocols and ports, at the addresses the block let out before. Only the
    // configuration's own kind comes back; refused at once when it cannot start: no password,
    // or behind the block a server named by a host name (not looked up there) or no address.
    std::optional<VpnError> resumeTunnel(const QString& configurationIdentifier) override;
    // Waits a little for the kill switch's calls in flight: a lift reaches NetworkManager.
    void prepareToQuit() override;
    // The packet-tunnel provider is this program itself: always offered, nothing installed
    // apart from it, so an activation completes at once.
    TunnelProviderState tunnelProviderState(const QString& bundleIdentifier) const override;

    // The UUID of our profile of a kind for a configuration; the same in every run.
    static QString profileUuid(const QString& configurationIdentifier, Kind kind);
    // The UUID of the kill switch's blocking profile; the same in every run.
    static QString blockProfileUuid();
    // The routing-policy rules of the block of one family for the VPN servers and the
    // connected prefixes, as NetworkManager writes them (see NetworkManagerKillSwitch).
    static QStringList blockRules(const QList<NetworkManagerTunnelProfile::Server>& servers,
                                  const QStringList& connectedPrefixes, bool ipv6);
    // NetworkManager's active-connection state and VPN state (0 when unknown) as a status.
    static VpnStatus statusFor(int activeState, int vpnState);
    // The D-Bus service of the NetworkManager plugin that carries a kind.
    static QString serviceType(Kind kind);
    // Whether the plugin of a service is installed (its ".name" file). The folders default to
    // NetworkManager's; tests point them at folders of their own.
    static bool hasPlugin(const QString& serviceType);
    static void setPluginDirectories(const QStringList& directories);

    // How long NetworkManager may take to bring a tunnel up before the attempt fails.
    int activationTimeoutSeconds = 60;

    // For the secret agent: the VPN secrets of the running attempt, only for a request for our
    // profile of that attempt as we wrote it (its plugin, and the server we set), or none.
    std::optional<QMap<QString, QString>> secretsFor(const NetworkManagerSecretAgent::Request& request);

private:
    explicit NetworkManagerTunnelBackend(_NMClient* client);

    std::optional<VpnError> start(const TunnelStartRequest& request);
    // Writes and activates a tunnel profile of ours (raising the block first, or lifting it).
    // `gatewayKey` and `gateway` name the server as the profile writes it: the secret agent
    // answers only a request for a profile that still names it.
    void launch(const QString& configurationIdentifier, Kind kind, void* profile, const QMap<QString, QString>& secrets,
                const QString& gatewayKey, const QString& gateway, const QList<NetworkManagerTunnelProfile::Server>& servers,
                bool killSwitch);
    VpnStatus computeStatus(const QString& configurationIdentifier) const;
    _NMActiveConnection* activeConnection(const QString& configurationIdentifier) const;
    void refresh();
    void watchActiveConnections();
    // Says in the log which DNS servers a tunnel that is up brought (the tunnel's profile
    // hands them every name), or that it brought none; false while NetworkManager has not
    // told its IP configuration yet.
    bool logTunnelDns(const QString& configurationIdentifier) const;
    void failAttempt(const QString& configurationIdentifier, int generation, const QString& message);
    void writeProfile(const QString& configurationIdentifier, int generation, Kind kind, void* profile);
    // Resolves the servers' names, raises the block with their addresses (if the kill switch is
    // still on by then), then writes the profile; a name that does not resolve is left out,
    // and with no address at all the attempt fails.
    void blockThenWrite(const QString& configurationIdentifier, int generation, Kind kind, void* profile,
                        const QList<NetworkManagerTunnelProfile::Server>& servers);
    void liftBlock();
    void activate(const QString& configurationIdentifier, int generation, const QString& uuid);
    bool isCurrent(const QString& configurationIdentifier, int generation) const;
    struct CallContext;
    // The end of adding or updating our profile: activate it, or fail the attempt.
    void profileStored(const CallContext& context, bool stored, const QString& why);
    static void onAdded(_GObject* source, void* result, void* data);
    static void onCommitted(_GObject* source, void* result, void* data);
    static void onActivated(_GObject* source, void* result, void* data);

    _NMClient* m_client;
    std::unique_ptr<NetworkManagerSecretAgent> m_agent;
    std::unique_ptr<NetworkManagerKillSwitch> m_killSwitch;
    bool m_killSwitchOn = true; // the user's setting (setKillSwitch); on until told otherwise
    QList<unsigned long> m_clientHandlers;
    QHash<_NMActiveConnection*, QList<unsigned long>> m_watched; // active connections we follow (referenced)
    mutable QSet<QString> m_known;            // configurations asked about in this run
    QHash<QString, int> m_generation;         // a start or stop makes earlier callbacks stale
    QSet<QString> m_pending;                  // started, NetworkManager has no active connection yet
    QSet<QString> m_wanted;                   // started and not stopped: a drop is a failure to report
    QSet<QString> m_connected;                // reached connected since their last start
    QHash<QString, Kind> m_attemptKind;       // the kind of each configuration's latest attempt
    QSet<QString> m_dnsLogged;                // connected, and the log says where names are looked up
    QHash<QString, VpnStatus> m_reported;
    // What the secret agent may hand out for the running attempt, and to which profile.
    struct AttemptSecrets {
        QMap<QString, QString> secrets;
        QString serviceType;
        QString gatewayKey;
        QString gateway;
    };
    QHash<QString, AttemptSecrets> m_secrets; // profile UUID -> VPN secrets of the attempt
    QSet<QString> m_secretsGiven;             // profile UUIDs whose secrets went out in this attempt
    QHash<QString, int> m_lastReason;         // profile UUID -> reason of its VPN's last state change
};
