#pragma once

#include "platform/netext/NetworkManagerTunnelProfile.h"

#include <QObject>
#include <QStringList>

struct _NMClient;
struct _NMRemoteConnection;
struct _GObject;

// The kill switch's block: a profile of ours ("Korvalent kill switch", a loopback profile with
// a fixed UUID of ours) that carries routing-policy rules, so that NetworkManager itself keeps
// them. Ahead of the main table they let out, by the main table: the VPN servers' addresses,
// each only for the tunnel's own protocol and port (so that NetworkManager can reconnect and
// nothing else goes to them in clear), and the private and link-local parts of the prefixes
// directly connected to this machine's interfaces (the local networks, from the interfaces'
// own addresses, both families, cut to 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16,
// 169.254.0.0/16, fe80::/10 and fc00::/7: a local network that hands out public space does
// not open it). All else takes the tunnel's table (tunnelTable, where the tunnel profile puts
// its routes while the kill switch is on) and, while the tunnel is down and that table empty,
// is refused (prohibit). Routes that the local network pushes into the main table (DHCP
// classless static routes, router advertisements' route information), however specific,
// carry nothing else. The connected prefixes are followed while the block is raised: a new
// network's are let out once NetworkManager has its addresses.
//
// Name lookups are held by NetworkManager's DNS configuration, not by the rules (a resolver
// that sends on the local network's interface would get past them): the block claims every
// name for a server that answers nothing, ranked with the tunnel's DNS servers and after them,
// so that only the tunnel's servers answer, and while there are none lookups fail. Where
// NetworkManager does not set up the system's lookups (lookupsLeftToSystem), they follow the
// system's own set-up, which the block cannot hold.
//
// What routing rules cannot hold: a socket bound to an interface (ping -I, some system
// services) is sent on that link when no rule finds it a route. The same lets the DHCP
// client's renewals (bound to its interface) and the neighbour and router discovery (link-local
// and multicast, by the local table) go on under the block, whatever space the network uses.
//
// It fails closed: the block lives in NetworkManager, not in this process. If the program
// crashes or is killed, the block stays, and NetworkManager brings it back after a restart
// or a reboot (it connects by itself), with the connected prefixes it had then. The next run
// notices it (noticeLeftover) and tells the user how to lift it.
//
// Main thread only; libnm's callbacks arrive through the GLib main context.
class NetworkManagerKillSwitch : public QObject
{
    Q_OBJECT
public:
    explicit NetworkManagerKillSwitch(_NMClient* client, QObject* parent = nullptr);
    ~NetworkManagerKillSwitch() override;

    // The routing table that the tunnel's routes go to while the kill switch is on.
    static constexpr int tunnelTable = 30970;

    // The UUID of the blocking profile; the same in every run.
    static QString profileUuid();
    using Server = NetworkManagerTunnelProfile::Server;

    // The routing-policy rules of the block of one family for the VPN servers (by address;
    // names are left out) and the connected prefixes ("10.0.0.0/24", "fe80::/64"), as
    // NetworkManager writes them ("priority 30950 to 192.0.2.1/32 ipproto 17 dport 1194 table
    // 254", ...).
    static QStringList rules(const QList<Server>& servers, const QStringList& connectedPrefixes, bool ipv6);
    // The prefixes of the addresses of this machine's interfaces as NetworkManager knows them,
    // loopback and tunnel interfaces left out; sorted, each once.
    QStringList connectedPrefixes() const;

    // Writes the block with these servers let through and brings it up, or applies its new
    // rules in place when it is up already. A failure is told to the user.
    void raise(const QList<Server>& servers);
    // Takes the block down and removes it (it would come back by itself otherwise), also a
    // block that NetworkManager is still storing or bringing up: that one is removed once
    // stored or up. A raise while NetworkManager still stores or removes the profile follows
    // once it has.
    void lift();
    // Waits, at most `timeoutMs`, until NetworkManager has answered every call of ours on the
    // block (the main loop runs meanwhile): at the program's end, so that a lift in flight
    // reaches NetworkManager before the process goes.
    void waitForCalls(int timeoutMs);
    // At start: takes note of a block left by an earlier session, and tells the user of it
    // when no tunnel of ours is up.
    void noticeLeftover();
    // Whether a block of ours is on the system: raised in this run, or left by an earlier one,
    // and not lifted or removed since.
    bool isUp() const { return m_up; }
    // The VPN servers that the block on the system lets out (also one left by an earlier
    // session, of this version or an earlier one, whose rules let out any protocol: protocol 0).
    QList<Server> servers() const;
    // The servers a tunnel brought back behind the block is let out to: the tunnel's own
    // protocols and ports (`tunnel`, from its profile), at the addresses the block lets out now
    // (`block`) and at the tunnel's own where its profile names a server by address. Names
    // are not looked up again behind the block.
    static QList<Server> serversBehindBlock(const QList<Server>& tunnel, const QList<Server>& block);

    // Where NetworkManager leaves the system's name lookups to the system's own set-up, what
    // says so in its configuration ("dns=none", "rc-manager=unmanaged", "rc-manager=immutable":
    // it does not write /etc/resolv.conf); empty where it sets them up (it writes resolv.conf,
    // or hands the servers to its dnsmasq plugin or to systemd-resolved), so that the block's
    // and the tunnel's DNS settings hold them.
    QString lookupsLeftToSystem() const;
    // What the block does to name lookups as NetworkManager is set up now, for the log.
    QString lookupsNote() const;

Q_SIGNALS:
    void upChanged(bool up);
    // No call of ours on the block is in flight any more.
    void callsSettled();

private:
    struct Context;
    void apply(int generation);
    // Follows the interfaces' addresses while the block is raised; `false` lets them go.
    void watchAddresses(bool on);
    void addressesChanged();
    void setUp(bool up);
    // The block raised is in force (activated, or its settings applied to the block already up,
    // as to one NetworkManager brought up by itself once stored): the log says so, and where
    // names go, once until it is lifted.
    void logRaised();
    void activate(int generation);
    // A reapply of the block that NetworkManager refused: the rules in force stay, the user is
    // told, and it is tried again a few times, further apart each time.
    void reapplyFailed(int generation, const QString& why);
    // Gives a block stored by an earlier version, which has no name lookups of its own, the
    // block's (see blockLookups in the source).
    void updateLeftoverLookups(_NMRemoteConnection* block);
    static void onStored(_GObject* source, void* result, void* data);
    static void onRemoved(_GObject* source, void* result, void* data);
    // A call on the block (store, removal, activation, deactivation, reapply) sent or answered.
    void callSent();
    void callAnswered();
    // A store or removal of the profile answered: a raise held back meanwhile follows.
    void profileCallAnswered();

    _NMClient* m_client;
    int m_generation = 0;  // a raise or lift makes earlier callbacks stale
    bool m_wanted = false; // raised and not lifted since
    QList<Server> m_servers; // the servers of the block raised last
    QStringList m_prefixes; // the connected prefixes it let out
    QList<QPair<_GObject*, unsigned long>> m_watched; // referenced objects and our handlers on them
    bool m_recheckQueued = false;
    int m_reapplyTries = 0; // failed reapplies of the block raised last
    bool m_up = false;
    bool m_raiseLogged = false;
    unsigned long m_removedHandler = 0;
    int m_callsInFlight = 0;
    // Stores and removals of the profile in flight: a raise waits for them (a second add of the
    // same profile, or a commit to one being removed, would be refused).
    int m_profileCalls = 0;
    bool m_raiseHeld = false;
};
