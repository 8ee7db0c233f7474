#pragma once

#include "platform/netext/TunnelBackend.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>

struct _NMClient;
struct _NMConnection;
struct _NMActiveConnection;

// Our NetworkManager profiles. Each configuration of ours has one profile per tunnel kind,
// found only by a UUID derived from a fixed namespace of ours and the configuration's
// identifier; every profile of ours also carries a user setting that says what it is (a
// tunnel or the kill switch's block), so that a profile of the user is never taken for ours.
// Secrets never reach a profile: the password is marked as owned by a secret agent.
class NetworkManagerTunnelProfile
{
public:
    enum class Kind { openVpn, ikev2 };

    // A server as the kill switch lets it out: the tunnel's own protocol and port to it.
    struct Server {
        QString host;     // an address, or a name before it is looked up
        int protocol = 0; // IP protocol number (17 UDP, 6 TCP, 50 ESP); 0: any (blocks of earlier versions)
        int port = 0;     // destination port; 0: any (ESP has none)
        bool operator==(const Server&) const = default;
    };

    // A profile made for a start: `profile` is the caller's to store and unreference.
    struct Built {
        _NMConnection* profile = nullptr;
        Kind kind = Kind::openVpn;
        QMap<QString, QString> secrets; // handed to NetworkManager by the secret agent
        QList<Server> servers;          // the servers, by address or name, with the tunnel's protocols and ports
        // The VPN data item that names the server, as written: the secret agent hands the
        // secrets only to a request for a profile that still names it.
        QString gatewayKey;
        QString gateway;
    };

    // The profile of a start, or why there is none (no password, profile refused, plugin
    // missing). Writes the OpenVPN profile's inline certificates and keys to files of ours.
    static std::variant<Built, VpnError> build(const TunnelStartRequest& request, int activationTimeoutSeconds);

    // The routes of a tunnel under the kill switch, in place of the ones `profile` has: no
    // default route of its own but the two halves of the address space (0.0.0.0/1 and
    // 128.0.0.0/1, ::/1 and 8000::/1), in the main table, where they win over the local
    // network's default route, and in the kill switch's tunnel table, which the block's rules
    // consult ahead of the main table's more specific routes.
    static void routeForKillSwitch(_NMConnection* profile);

    // Every name is looked up by the DNS servers the tunnel brings, whatever the kill switch:
    // both families get the routing domain "~." and a negative DNS priority, so that
    // NetworkManager hands the tunnel's servers every name and leaves out the servers of every
    // other connection (split-DNS resolvers such as its dnsmasq plugin and systemd-resolved,
    // and resolv.conf alike). A tunnel that brings no DNS server leaves lookups to the others;
    // with the kill switch on, to the block's server alone, which answers nothing (the block
    // ranks it with the tunnel's, and NetworkManager puts the tunnel's servers first).
    static void resolveThroughTunnel(_NMConnection* profile);
    // Below NetworkManager's defaults (VPNs 50, other connections 100) and any other
    // connection's setting (NetworkManager's advice against leaks: the most negative value).
    // The kill switch's block takes it too.
    static constexpr int tunnelDnsPriority = -2147483647;

    // Under the kill switch no name is looked up while the tunnel is down (the block holds
    // name lookups), so the VPN plugin could not look up a server given by name: the profile
    // names instead the addresses the name had when the block was raised (`addresses`, by name;
    // the ones the block lets out), in the same order, each with its remote's port and
    // protocol. An IKEv2 server keeps its name as the identity its certificate must prove.
    // Returns the gateway item as it is now written.
    static QString pinServers(_NMConnection* profile, Kind kind, const QMap<QString, QStringList>& addresses);

    // The secrets a saved profile of ours needs to be activated again, read without the
    // service: OpenVPN logins of ours use the login as password (VpnService::makeOpenVpnOptions),
    // IKEv2 takes the password item of the secret store. None when it cannot be read.
    static std::optional<QMap<QString, QString>> savedSecrets(_NMConnection* profile, Kind kind);

    // The servers a saved profile of ours connects to, as a start gives them: IKEv2's address
    // for IKE, its NAT traversal and ESP; each OpenVPN remote with its own port and protocol.
    static QList<Server> savedServers(_NMConnection* profile, Kind kind);

    // The UUID of our profile of a kind for a configuration; the same in every run.
    static QString uuid(const QString& configurationIdentifier, Kind kind);
    // A UUID of ours for a fixed name; the same in every run and every installation.
    static QString fixedUuid(const QString& name);
    // Removes the files a profile's certificates and keys were written to.
    static void removeFiles(const QString& uuid);

    // The permission entry that makes a profile the current user's ("user:NAME"), or empty
    // when the user has no name.
    static QString userPermission();

    // The D-Bus service of the NetworkManager plugin that carries a kind.
    static QString serviceType(Kind kind);
    // The VPN data item that names the server: "address" for IKEv2, "remote" for OpenVPN.
    static QString gatewayKey(Kind kind);
    // Whether the plugin of a service is installed (its ".name" file). The folders default to
    // NetworkManager's; tests point them at folders of their own.
    static bool hasPlugin(const QString& serviceType);
    static void setPluginDirectories(const QStringList& directories);

    // What a profile of ours is, by the user setting that marks it.
    static constexpr const char* tunnelRole = "tunnel";
    static constexpr const char* blockRole = "kill-switch";
    static void markOurs(_NMConnection* profile, const char* role);
    static bool hasRole(_NMConnection* profile, const char* role);

    // The active connection of a profile (NetworkManager keeps at most one per profile).
    static _NMActiveConnection* activeByUuid(_NMClient* client, const QByteArray& uuid);
};
