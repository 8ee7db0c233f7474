#pragma once

#include <QObject>
#include <QStringList>

struct _NMClient;
struct _GObject;

// The kill switch's block: a profile of ours ("Korvalent kill switch", a loopback profile with
// a fixed UUID of ours) that carries routing-policy rules, so that NetworkManager itself keeps
// them. They send everything but the VPN servers' addresses through the main table without its
// default routes, and refuse (prohibit) what is left. Through the tunnel goes what its halves
// take; what the local networks' own routes take stays local; the servers stay reachable by
// the default route, so that NetworkManager can reconnect; nothing else leaves while the
// tunnel is down, IPv4 or IPv6.
//
// It fails closed: the block lives in NetworkManager, not in this process. If the program
// crashes or is killed, the block stays, and NetworkManager brings it back after a restart
// or a reboot (it connects by itself). The next run notices it (noticeLeftover) and tells the
// user how to lift it.
//
// Main thread only; libnm's callbacks arrive through the GLib main context.
class NetworkManagerKillSwitch : public QObject
{
    Q_OBJECT
public:
    explicit NetworkManagerKillSwitch(_NMClient* client, QObject* parent = nullptr);

    // The UUID of the blocking profile; the same in every run.
    static QString profileUuid();
    // The routing-policy rules of the block of one family for the VPN servers' addresses, as
    // NetworkManager writes them ("priority 30950 to 192.0.2.1/32 table 254", ...).
    static QStringList rules(const QStringList& serverAddresses, bool ipv6);

    // Writes the block with these servers let through and brings it up, or applies its new
    // rules in place when it is up already. A failure is told to the user.
    void raise(const QStringList& serverAddresses);
    // Takes the block down and removes it (it would come back by itself otherwise).
    void lift();
    // At start: tells the user of a block left by an earlier session with no tunnel of ours up.
    void noticeLeftover();

private:
    struct Context;
    void apply(int generation);
    void activate(int generation);
    static void onStored(_GObject* source, void* result, void* data);

    _NMClient* m_client;
    int m_generation = 0;  // a raise or lift makes earlier callbacks stale
    bool m_wanted = false; // raised and not lifted since
};
