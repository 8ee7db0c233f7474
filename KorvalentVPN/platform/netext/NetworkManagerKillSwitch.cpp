// libnm first: GLib's headers use names that Qt's keywords would shadow.
#include <NetworkManager.h>

#include "platform/netext/NetworkManagerKillSwitch.h"

#include "platform/ConsoleLog.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/NetworkManagerTunnelProfile.h"
#include "state/Toast.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <iterator>
#include <memory>

namespace {

// Rule priorities of the block: after the local table (0), before the main table (32766),
// clear of the priorities NetworkManager and other programs usually pick.
constexpr int serverRulePriority = 30950;
constexpr int connectedRulePriority = 30960;
constexpr int tunnelRulePriority = 30970;
constexpr int refuseRulePriority = 30990;
constexpr int mainTable = 254;

// The network of an address ("10.0.0.0/24" for 10.0.0.7 and 24), or empty.
QString networkOf(const QString& text, int prefixLength)
{
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        if (prefixLength < 0 || prefixLength > 32)
            return {};
        const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
        return QStringLiteral("%1/%2").arg(QHostAddress(address.toIPv4Address() & mask).toString()).arg(prefixLength);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        if (prefixLength < 0 || prefixLength > 128)
            return {};
        Q_IPV6ADDR bytes = address.toIPv6Address();
        for (int i = 0; i < 16; ++i) {
            const int keep = qBound(0, prefixLength - 8 * i, 8);
            bytes[i] &= quint8(0xff00 >> keep);
        }
        return QStringLiteral("%1/%2").arg(QHostAddress(bytes).toString()).arg(prefixLength);
    }
    return {};
}

// The address space that counts as a local network: private and link-local. A connected
// prefix is let out only where it lies in these; public space on the local network (a lease
// or a router advertisement may hand out any) goes through the tunnel, like the internet.
constexpr const char* localSpace[] = {"10.0.0.0/8",     "172.16.0.0/12", "192.168.0.0/16",
                                      "169.254.0.0/16", "fe80::/10",     "fc00::/7"};

// The parts of a network ("10.0.0.0/8", its address already the network's) that lie in the
// local space: itself where one holds it, or the local ranges it holds.
QStringList localParts(const QHostAddress& address, int length)
{
    QStringList parts;
    for (const char* text : localSpace) {
        const auto [range, rangeLength] = QHostAddress::parseSubnet(QLatin1String(text));
        if (range.protocol() != address.protocol())
            continue;
        // Two prefixes overlap when they agree on the shorter one's length; the longer one is
        // then their intersection.
        const int shorter = qMin(length, rangeLength);
        if (networkOf(address.toString(), shorter) != networkOf(range.toString(), shorter))
            continue;
        parts << (length >= rangeLength ? networkOf(address.toString(), length) : QString::fromLatin1(text));
    }
    return parts;
}

QString killSwitchFailedText(const QString& why)
{
    return localizedOr(QStringLiteral("vpn.killswitch.failed"),
                       QStringLiteral("The kill switch could not block traffic outside the VPN: %1"))
        .arg(why);
}

QString reapplyFailedText(const QString& why)
{
    return localizedOr(QStringLiteral("vpn.killswitch.reapply.failed"),
                       QStringLiteral("The kill switch could not take the network's changes and keeps blocking as "
                                      "before; it tries again: %1"))
        .arg(why);
}

// A failed reapply of the block is tried again after these many seconds; then it is left as
// it is, in force, until the next change or connection.
constexpr int reapplyRetrySeconds[] = {1, 2, 4, 8, 16};

// The name lookups of the block. It claims every name ("~.") for a DNS server that answers
// nothing, at the tunnel's DNS priority. A negative priority shuts out every configuration
// above it, so the local network's servers get no name (its dnsmasq plugin and systemd-resolved
// get no server of the local network's links for any name), and at an equal one NetworkManager
// puts a VPN's servers ahead of a device's: the resolv.conf it writes names the tunnel's
// servers first and this one after them, or this one alone while the tunnel has none, and its
// dnsmasq plugin gets answers from the tunnel's servers only (systemd-resolved leaves loopback
// alone). So while the block stands without a tunnel's DNS server (the tunnel down or
// reconnecting, a server that pushes none, a block left from an earlier session) lookups fail
// instead of going out in clear. Not ranked above the tunnel's: where NetworkManager writes
// resolv.conf it takes only the configurations of the first priority, also when those bring no
// server, and so would list no server at all while a tunnel without one is up (the C library
// then asks 127.0.0.1, maybe a local resolver that forwards to the local network).
//
// The server is a loopback address nothing of the system's listens on: a query to it never
// leaves the machine, and it is refused at once (port unreachable), so a resolver that asks it
// directly fails fast; NetworkManager's dnsmasq, which never sees the refusal, lets the lookup
// time out. Not 127.0.0.1 (NetworkManager's dnsmasq, many local resolvers), 127.0.0.53 and
// 127.0.0.54 (systemd-resolved), 127.0.1.1 (NetworkManager's dnsmasq of earlier releases),
// 127.0.2.1 (dnscrypt-proxy) or 0.0.0.0 (this machine): the lookups would loop back into a
// resolver that sends them on. Only a resolver that listens on every address would take it.
constexpr const char* blockDnsServer = "127.0.0.9";
constexpr int blockDnsPriority = NetworkManagerTunnelProfile::tunnelDnsPriority;

// Whether an IPv4 setting of the block carries its name lookups as blockLookups writes them
// (a block of an earlier version has none, or ranks them above the tunnel's).
bool hasBlockLookups(NMSettingIPConfig* ip)
{
    if (!ip || nm_setting_ip_config_get_dns_priority(ip) != blockDnsPriority)
        return false;
    bool server = false;
    for (guint i = 0; i < nm_setting_ip_config_get_num_dns(ip); ++i)
        server = server || qstrcmp(nm_setting_ip_config_get_dns(ip, int(i)), blockDnsServer) == 0;
    bool everyName = false;
    for (guint i = 0; i < nm_setting_ip_config_get_num_dns_searches(ip); ++i)
        everyName = everyName || qstrcmp(nm_setting_ip_config_get_dns_search(ip, int(i)), "~.") == 0;
    return server && everyName;
}

void blockLookups(NMSettingIPConfig* ip)
{
    nm_setting_ip_config_clear_dns(ip);
    nm_setting_ip_config_add_dns(ip, blockDnsServer);
    nm_setting_ip_config_add_dns_search(ip, "~.");
    g_object_set(ip, NM_SETTING_IP_CONFIG_DNS_PRIORITY, blockDnsPriority, nullptr);
}

void addAddress(NMSetting* ip, int family, const char* address, guint prefix)
{
    if (NMIPAddress* a = nm_ip_address_new(family, address, prefix, nullptr)) {
        nm_setting_ip_config_add_address(NM_SETTING_IP_CONFIG(ip), a);
        nm_ip_address_unref(a);
    }
}

} // namespace

// What an asynchronous call on the block needs to find it again; it outlives the kill
// switch safely.
struct NetworkManagerKillSwitch::Context {
    QPointer<NetworkManagerKillSwitch> owner;
    int generation;
};

NetworkManagerKillSwitch::NetworkManagerKillSwitch(NMClient* client, QObject* parent)
    : QObject(parent)
    , m_client(client)
{
    // Removed behind our back (nmcli, another program): there is no block any more.
    auto removed = +[](NMClient*, NMRemoteConnection* connection, gpointer self) {
        const char* uuid = nm_connection_get_uuid(NM_CONNECTION(connection));
        if (uuid && profileUuid() == QLatin1String(uuid))
            static_cast<NetworkManagerKillSwitch*>(self)->setUp(false);
    };
    m_removedHandler = g_signal_connect(m_client, NM_CLIENT_CONNECTION_REMOVED, G_CALLBACK(removed), this);
}

NetworkManagerKillSwitch::~NetworkManagerKillSwitch()
{
    watchAddresses(false);
    g_signal_handler_disconnect(m_client, m_removedHandler);
}

void NetworkManagerKillSwitch::setUp(bool up)
{
    if (!up)
        m_raiseLogged = false;
    if (up == m_up)
        return;
    m_up = up;
    Q_EMIT upChanged(up);
}

void NetworkManagerKillSwitch::logRaised()
{
    if (m_raiseLogged)
        return;
    m_raiseLogged = true;
    ConsoleLog::print(QStringLiteral("Kill switch block up: ") + lookupsNote());
}

QList<NetworkManagerKillSwitch::Server> NetworkManagerKillSwitch::servers() const
{
    QList<Server> servers;
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block || !NetworkManagerTunnelProfile::hasRole(NM_CONNECTION(block), NetworkManagerTunnelProfile::blockRole))
        return servers;
    // The servers' rules are the only ones of ours with a single address as destination; an
    // earlier version's have no protocol or port.
    for (NMSettingIPConfig* ip : {nm_connection_get_setting_ip4_config(NM_CONNECTION(block)),
                                  nm_connection_get_setting_ip6_config(NM_CONNECTION(block))}) {
        const guint count = ip ? nm_setting_ip_config_get_num_routing_rules(ip) : 0;
        for (guint i = 0; i < count; ++i) {
            NMIPRoutingRule* rule = nm_setting_ip_config_get_routing_rule(ip, i);
            const char* to = nm_ip_routing_rule_get_to(rule);
            const int length = nm_ip_routing_rule_get_to_len(rule);
            if (to && nm_ip_routing_rule_get_priority(rule) == guint32(serverRulePriority)
                && length == (NM_IS_SETTING_IP6_CONFIG(ip) ? 128 : 32))
                servers << Server{QString::fromUtf8(to), int(nm_ip_routing_rule_get_ipproto(rule)),
                                  int(nm_ip_routing_rule_get_destination_port_start(rule))};
        }
    }
    return servers;
}

QList<NetworkManagerKillSwitch::Server> NetworkManagerKillSwitch::serversBehindBlock(const QList<Server>& tunnel,
                                                                                    const QList<Server>& block)
{
    QStringList addresses;
    for (const QList<Server>& list : {block, tunnel}) {
        for (const Server& server : list) {
            const QHostAddress address(server.host);
            if (!address.isNull() && !addresses.contains(address.toString()))
                addresses << address.toString();
        }
    }
    QList<Server> servers;
    for (const QString& address : std::as_const(addresses)) {
        for (const Server& server : tunnel) {
            const Server letOut{address, server.protocol, server.port};
            if (!servers.contains(letOut))
                servers << letOut;
        }
    }
    return servers;
}

QString NetworkManagerKillSwitch::profileUuid()
{
    return NetworkManagerTunnelProfile::fixedUuid(QStringLiteral("kill-switch"));
}

QStringList NetworkManagerKillSwitch::rules(const QList<Server>& servers, const QStringList& connectedPrefixes, bool ipv6)
{
    // The servers by the main table as it stands, default route included, only for the
    // tunnel's protocol and port (any, for a server an earlier version's block let out).
    QStringList serverRules;
    for (const Server& server : servers) {
        const QHostAddress address(server.host);
        const bool isIpv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        if (address.isNull() || isIpv6 != ipv6 || server.protocol < 0 || server.protocol > 255 || server.port < 0
            || server.port > 65535)
            continue;
        QString match;
        if (server.protocol > 0)
            match += QStringLiteral(" ipproto %1").arg(server.protocol);
        if (server.protocol > 0 && server.port > 0)
            match += QStringLiteral(" dport %1").arg(server.port);
        const QString rule = QStringLiteral("priority %1 to %2/%3%4 table %5")
                                 .arg(serverRulePriority)
                                 .arg(address.toString())
                                 .arg(ipv6 ? 128 : 32)
                                 .arg(match)
                                 .arg(mainTable);
        if (!serverRules.contains(rule))
            serverRules << rule;
    }
    serverRules.sort();
    QStringList prefixes;
    for (const QString& text : connectedPrefixes) {
        const auto [address, length] = QHostAddress::parseSubnet(text);
        const bool isIpv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        // A prefix of length 0 would take everything: never a local network.
        const QString network = networkOf(address.toString(), length);
        if (address.isNull() || isIpv6 != ipv6 || length <= 0 || network.isEmpty())
            continue;
        for (const QString& part : localParts(QHostAddress::parseSubnet(network).first, length)) {
            if (!prefixes.contains(part))
                prefixes << part;
        }
    }
    prefixes.sort();
    QStringList rules = serverRules;
    // The local networks by the main table.
    for (const QString& prefix : std::as_const(prefixes))
        rules << QStringLiteral("priority %1 to %2 table %3").arg(connectedRulePriority).arg(prefix).arg(mainTable);
    // Everything else by the tunnel's own routes, which no route of the main table outbids.
    rules << QStringLiteral("priority %1 table %2").arg(tunnelRulePriority).arg(tunnelTable);
    // What is left (the tunnel is down): refused.
    rules << QStringLiteral("priority %1 type prohibit").arg(refuseRulePriority);
    return rules;
}

QStringList NetworkManagerKillSwitch::connectedPrefixes() const
{
    QStringList prefixes;
    const GPtrArray* devices = nm_client_get_all_devices(m_client);
    for (guint i = 0; devices && i < devices->len; ++i) {
        auto* device = static_cast<NMDevice*>(g_ptr_array_index(devices, i));
        const NMDeviceType type = nm_device_get_device_type(device);
        // Loopback is the local table's; a tunnel's addresses are not a local network.
        if (type == NM_DEVICE_TYPE_LOOPBACK || type == NM_DEVICE_TYPE_TUN)
            continue;
        for (NMIPConfig* config : {nm_device_get_ip4_config(device), nm_device_get_ip6_config(device)}) {
            const GPtrArray* addresses = config ? nm_ip_config_get_addresses(config) : nullptr;
            for (guint j = 0; addresses && j < addresses->len; ++j) {
                auto* address = static_cast<NMIPAddress*>(g_ptr_array_index(addresses, j));
                const QString network = networkOf(QString::fromUtf8(nm_ip_address_get_address(address)),
                                                  int(nm_ip_address_get_prefix(address)));
                if (!network.isEmpty() && !network.endsWith(QLatin1String("/0")) && !prefixes.contains(network))
                    prefixes << network;
            }
        }
    }
    prefixes.sort();
    return prefixes;
}

void NetworkManagerKillSwitch::raise(const QList<Server>& servers)
{
    const int generation = ++m_generation;
    m_wanted = true;
    m_reapplyTries = 0;
    setUp(true);
    m_servers = servers;
    m_prefixes = connectedPrefixes();
    watchAddresses(true);
    m_raiseHeld = m_profileCalls > 0;
    if (m_raiseHeld)
        return; // raised again once NetworkManager has answered (profileCallAnswered)
    const QByteArray uuid = profileUuid().toUtf8();
    NMConnection* block = nm_simple_connection_new();
    NMSetting* sConnection = nm_setting_connection_new();
    // Connects by itself: after a crash, a restart of NetworkManager or a reboot the block is
    // back before anything else goes out, until the program lifts it.
    g_object_set(sConnection, NM_SETTING_CONNECTION_ID, "Korvalent kill switch", NM_SETTING_CONNECTION_UUID,
                 uuid.constData(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_LOOPBACK_SETTING_NAME,
                 NM_SETTING_CONNECTION_INTERFACE_NAME, "lo", NM_SETTING_CONNECTION_AUTOCONNECT, TRUE, nullptr);
    nm_connection_add_setting(block, sConnection);
    nm_connection_add_setting(block, nm_setting_loopback_new());
    NMSetting* sIp4 = nm_setting_ip4_config_new();
    g_object_set(sIp4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_MANUAL, nullptr);
    addAddress(sIp4, AF_INET, "127.0.0.1", 8);
    blockLookups(NM_SETTING_IP_CONFIG(sIp4));
    NMSetting* sIp6 = nm_setting_ip6_config_new();
    g_object_set(sIp6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_MANUAL, nullptr);
    addAddress(sIp6, AF_INET6, "::1", 128);
    QString why;
    for (const bool ipv6 : {false, true}) {
        for (const QString& text : rules(servers, m_prefixes, ipv6)) {
            GError* error = nullptr;
            NMIPRoutingRule* rule = nm_ip_routing_rule_from_string(
                text.toUtf8().constData(),
                NMIPRoutingRuleAsStringFlags((ipv6 ? NM_IP_ROUTING_RULE_AS_STRING_FLAGS_AF_INET6
                                                   : NM_IP_ROUTING_RULE_AS_STRING_FLAGS_AF_INET)
                                             | NM_IP_ROUTING_RULE_AS_STRING_FLAGS_VALIDATE),
                nullptr, &error);
            if (!rule) {
                why = QString::fromUtf8(error->message);
                g_clear_error(&error);
                continue;
            }
            nm_setting_ip_config_add_routing_rule(NM_SETTING_IP_CONFIG(ipv6 ? sIp6 : sIp4), rule);
            nm_ip_routing_rule_unref(rule);
        }
    }
    nm_connection_add_setting(block, sIp4);
    nm_connection_add_setting(block, sIp6);
    NetworkManagerTunnelProfile::markOurs(block, NetworkManagerTunnelProfile::blockRole);

    GError* error = nullptr;
    if (!why.isEmpty() || !nm_connection_verify(block, &error)) {
        if (error)
            why = QString::fromUtf8(error->message);
        g_clear_error(&error);
        g_object_unref(block);
        ConsoleLog::print(QStringLiteral("Kill switch block not written: %1").arg(why));
        Toast::shared().show(killSwitchFailedText(why));
        return;
    }

    auto* context = new Context{this, generation};
    callSent();
    ++m_profileCalls;
    NMRemoteConnection* existing = nm_client_get_connection_by_uuid(m_client, uuid.constData());
    if (existing) {
        nm_connection_replace_settings_from_connection(NM_CONNECTION(existing), block);
        nm_remote_connection_commit_changes_async(existing, TRUE, nullptr,
                                                  reinterpret_cast<GAsyncReadyCallback>(&onStored), context);
    } else {
        nm_client_add_connection_async(m_client, block, TRUE, nullptr,
                                       reinterpret_cast<GAsyncReadyCallback>(&onStored), context);
    }
    g_object_unref(block);
}

void NetworkManagerKillSwitch::onStored(GObject* source, void* result, void* data)
{
    std::unique_ptr<Context> context(static_cast<Context*>(data));
    GError* error = nullptr;
    NMRemoteConnection* stored = nullptr; // referenced
    if (NM_IS_CLIENT(source)) {
        stored = nm_client_add_connection_finish(NM_CLIENT(source), G_ASYNC_RESULT(result), &error);
    } else if (nm_remote_connection_commit_changes_finish(NM_REMOTE_CONNECTION(source), G_ASYNC_RESULT(result), &error)) {
        stored = NM_REMOTE_CONNECTION(g_object_ref(source));
    }
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    const auto unref = qScopeGuard([stored] {
        if (stored)
            g_object_unref(stored);
    });
    NetworkManagerKillSwitch* self = context->owner;
    if (!self)
        return;
    const auto answered = qScopeGuard([self] {
        self->profileCallAnswered();
        self->callAnswered();
    });
    if (self->m_generation != context->generation) {
        // Lifted while NetworkManager was storing it: the lift found no profile (a first store)
        // or removed it before this answer. What was stored goes, or it would block all
        // traffic at the next start of NetworkManager. Raised again meanwhile: that raise
        // follows now (profileCallAnswered).
        if (stored && !self->m_wanted) {
            self->callSent();
            ++self->m_profileCalls;
            nm_remote_connection_delete_async(stored, nullptr, reinterpret_cast<GAsyncReadyCallback>(&onRemoved),
                                              new Context{self, self->m_generation});
        }
        return;
    }
    if (!stored) {
        ConsoleLog::print(QStringLiteral("Kill switch block not taken: %1").arg(why));
        Toast::shared().show(killSwitchFailedText(why));
        return;
    }
    self->apply(context->generation);
}

void NetworkManagerKillSwitch::onRemoved(GObject* source, void* result, void* data)
{
    std::unique_ptr<Context> context(static_cast<Context*>(data));
    GError* error = nullptr;
    // Gone already (removed twice, or behind our back) is as good.
    nm_remote_connection_delete_finish(NM_REMOTE_CONNECTION(source), G_ASYNC_RESULT(result), &error);
    g_clear_error(&error);
    if (NetworkManagerKillSwitch* self = context->owner) {
        self->profileCallAnswered();
        self->callAnswered();
    }
}

void NetworkManagerKillSwitch::callSent()
{
    ++m_callsInFlight;
}

void NetworkManagerKillSwitch::callAnswered()
{
    if (--m_callsInFlight == 0)
        Q_EMIT callsSettled();
}

void NetworkManagerKillSwitch::profileCallAnswered()
{
    if (--m_profileCalls > 0 || !m_raiseHeld)
        return;
    m_raiseHeld = false;
    if (m_wanted)
        raise(m_servers);
}

void NetworkManagerKillSwitch::waitForCalls(int timeoutMs)
{
    if (m_callsInFlight == 0)
        return;
    QEventLoop loop;
    connect(this, &NetworkManagerKillSwitch::callsSettled, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (m_callsInFlight > 0)
        ConsoleLog::print(QStringLiteral("Kill switch: NetworkManager has not answered %1 calls on the block").arg(m_callsInFlight));
}

void NetworkManagerKillSwitch::apply(int generation)
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block)
        return;
    // Up already (an earlier start): its new rules are applied in place, with no moment
    // without a block. It is never activated again while it is up: NetworkManager would take
    // the old activation's rules away before the new one's are in.
    NMActiveConnection* active = NetworkManagerTunnelProfile::activeByUuid(m_client, profileUuid().toUtf8());
    const GPtrArray* devices = active ? nm_active_connection_get_devices(active) : nullptr;
    if (devices && devices->len > 0) {
        callSent();
        nm_device_reapply_async(
            static_cast<NMDevice*>(g_ptr_array_index(devices, 0)), NM_CONNECTION(block), 0, 0, nullptr,
            +[](GObject* device, GAsyncResult* res, gpointer userData) {
                std::unique_ptr<Context> ctx(static_cast<Context*>(userData));
                GError* err = nullptr;
                const bool done = nm_device_reapply_finish(NM_DEVICE(device), res, &err);
                const QString reason = err ? QString::fromUtf8(err->message) : QString();
                g_clear_error(&err);
                if (ctx->owner)
                    ctx->owner->callAnswered();
                if (!ctx->owner || ctx->owner->m_generation != ctx->generation)
                    return;
                if (done)
                    ctx->owner->logRaised();
                else
                    ctx->owner->reapplyFailed(ctx->generation, reason);
            },
            new Context{this, generation});
        return;
    }
    activate(generation);
}

void NetworkManagerKillSwitch::reapplyFailed(int generation, const QString& why)
{
    const int tries = m_reapplyTries++;
    const int count = int(std::size(reapplyRetrySeconds));
    ConsoleLog::print(QStringLiteral("Kill switch block not reapplied (%1): its rules in force stay%2")
                          .arg(why, tries < count ? QStringLiteral(", tried again") : QString()));
    // A refusal that the first retry mends is not the user's matter: NetworkManager refuses
    // a block that is still activating ("Device is not activated"), as on a busy machine
    // when a new connection follows the last one closely.
    if (tries == 1)
        Toast::shared().show(reapplyFailedText(why));
    if (tries >= count)
        return;
    QTimer::singleShot(reapplyRetrySeconds[tries] * 1000, this, [this, generation] {
        if (m_generation == generation && m_wanted)
            apply(generation);
    });
}

void NetworkManagerKillSwitch::activate(int generation)
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block)
        return;
    callSent();
    nm_client_activate_connection_async(
        m_client, NM_CONNECTION(block), nullptr, nullptr, nullptr,
        +[](GObject* client, GAsyncResult* res, gpointer userData) {
            std::unique_ptr<Context> ctx(static_cast<Context*>(userData));
            GError* err = nullptr;
            NMActiveConnection* ac = nm_client_activate_connection_finish(NM_CLIENT(client), res, &err);
            const QString reason = err ? QString::fromUtf8(err->message) : QString();
            g_clear_error(&err);
            if (ac)
                g_object_unref(ac);
            if (!ctx->owner)
                return;
            const auto answered = qScopeGuard([owner = ctx->owner.data()] { owner->callAnswered(); });
            if (ctx->owner->m_generation != ctx->generation) {
                // Lifted while NetworkManager was bringing it up: lift again (the lift removed
                // the profile, which takes its activation down; this takes down one that
                // NetworkManager had made before).
                if (ac && !ctx->owner->m_wanted)
                    ctx->owner->lift();
                return;
            }
            if (!ac) {
                ConsoleLog::print(QStringLiteral("Kill switch block not activated: %1").arg(reason));
                Toast::shared().show(killSwitchFailedText(reason));
                return;
            }
            ctx->owner->logRaised();
        },
        new Context{this, generation});
}

void NetworkManagerKillSwitch::lift()
{
    ++m_generation;
    m_wanted = false;
    watchAddresses(false);
    setUp(false);
    if (!nm_client_get_nm_running(m_client))
        return;
    const QByteArray uuid = profileUuid().toUtf8();
    if (NMActiveConnection* active = NetworkManagerTunnelProfile::activeByUuid(m_client, uuid)) {
        callSent();
        nm_client_deactivate_connection_async(
            m_client, active, nullptr,
            +[](GObject* client, GAsyncResult* res, gpointer userData) {
                std::unique_ptr<Context> ctx(static_cast<Context*>(userData));
                GError* err = nullptr;
                nm_client_deactivate_connection_finish(NM_CLIENT(client), res, &err);
                g_clear_error(&err);
                if (ctx->owner)
                    ctx->owner->callAnswered();
            },
            new Context{this, m_generation});
    }
    // Removed, not only taken down: it would come back by itself. One NetworkManager is still
    // storing is removed once stored (onStored).
    if (NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, uuid.constData())) {
        callSent();
        ++m_profileCalls;
        nm_remote_connection_delete_async(block, nullptr, reinterpret_cast<GAsyncReadyCallback>(&onRemoved),
                                          new Context{this, m_generation});
    }
}

void NetworkManagerKillSwitch::noticeLeftover()
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block || !NetworkManagerTunnelProfile::hasRole(NM_CONNECTION(block), NetworkManagerTunnelProfile::blockRole))
        return;
    setUp(true);
    updateLeftoverLookups(block);
    // A tunnel of ours still up (taken over by this run) is what the block is there for.
    const GPtrArray* list = nm_client_get_active_connections(m_client);
    for (guint i = 0; list && i < list->len; ++i) {
        auto* ac = static_cast<NMActiveConnection*>(g_ptr_array_index(list, i));
        if (NM_IS_VPN_CONNECTION(ac)
            && NetworkManagerTunnelProfile::hasRole(NM_CONNECTION(nm_active_connection_get_connection(ac)),
                                                    NetworkManagerTunnelProfile::tunnelRole))
            return;
    }
    const QString text = localizedOr(QStringLiteral("vpn.killswitch.leftover"),
                                     QStringLiteral("The kill switch of an earlier session still blocks all traffic "
                                                    "outside the VPN. Connect, or lift the block from the tray menu or "
                                                    "the home screen."));
    ConsoleLog::print(QStringLiteral("Kill switch block left from an earlier session: ") + lookupsNote());
    // Shown once the window can show it: the backend is made while the program starts.
    QMetaObject::invokeMethod(this, [text] { Toast::shared().show(text); }, Qt::QueuedConnection);
}

QString NetworkManagerKillSwitch::lookupsLeftToSystem() const
{
    const QByteArray mode = nm_client_get_dns_mode(m_client);
    const QByteArray resolvConf = nm_client_get_dns_rc_manager(m_client);
    if (mode == "none")
        return QStringLiteral("dns=none");
    // systemd-resolved gets the servers over its own interface, whoever writes resolv.conf.
    if (mode == "systemd-resolved")
        return {};
    if (resolvConf == "unmanaged" || resolvConf == "immutable")
        return QStringLiteral("rc-manager=") + QString::fromUtf8(resolvConf);
    return {};
}

QString NetworkManagerKillSwitch::lookupsNote() const
{
    const QString leftToSystem = lookupsLeftToSystem();
    if (!leftToSystem.isEmpty())
        return QStringLiteral("NetworkManager does not manage name lookups here (%1): they follow the system's own "
                              "set-up and may go outside the tunnel")
            .arg(leftToSystem);
    return QStringLiteral("names are looked up only by a tunnel's DNS servers; while there are none, lookups fail");
}

void NetworkManagerKillSwitch::updateLeftoverLookups(NMRemoteConnection* block)
{
    // A block of an earlier version leaves names to the local network's resolvers: it is given
    // the block's name lookups, its rules and everything else kept as they are, and takes them
    // in place where it is up (NetworkManager's next start of it takes them anyway).
    NMSettingIPConfig* ip4 = nm_connection_get_setting_ip4_config(NM_CONNECTION(block));
    if (!ip4 || hasBlockLookups(ip4))
        return;
    blockLookups(ip4);
    ConsoleLog::print(QStringLiteral("Kill switch block of an earlier version: its name lookups held to the tunnel"));
    // Counted like every call on the profile: a raise or a quit meanwhile waits for it.
    callSent();
    ++m_profileCalls;
    nm_remote_connection_commit_changes_async(
        block, TRUE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Context> context(static_cast<Context*>(data));
            GError* error = nullptr;
            const bool stored = nm_remote_connection_commit_changes_finish(NM_REMOTE_CONNECTION(source), result, &error);
            const QString why = error ? QString::fromUtf8(error->message) : QString();
            g_clear_error(&error);
            NetworkManagerKillSwitch* owner = context->owner;
            // After the reapply below is sent: a raise held meanwhile follows with its own settings.
            const auto answered = qScopeGuard([owner] {
                if (owner) {
                    owner->profileCallAnswered();
                    owner->callAnswered();
                }
            });
            if (!stored) {
                ConsoleLog::print(QStringLiteral("Kill switch block of an earlier version not updated: %1").arg(why));
                return;
            }
            // A raise since applies its own settings, a lift took the block away.
            if (!owner || owner->m_generation != context->generation || !owner->m_up)
                return;
            NMActiveConnection* active = NetworkManagerTunnelProfile::activeByUuid(owner->m_client, profileUuid().toUtf8());
            const GPtrArray* devices = active ? nm_active_connection_get_devices(active) : nullptr;
            if (devices && devices->len > 0)
                nm_device_reapply_async(static_cast<NMDevice*>(g_ptr_array_index(devices, 0)),
                                        NM_CONNECTION(source), 0, 0, nullptr, nullptr, nullptr);
        },
        new Context{this, m_generation});
}

void NetworkManagerKillSwitch::watchAddresses(bool on)
{
    for (const auto& [object, id] : std::as_const(m_watched)) {
        g_signal_handler_disconnect(object, id);
        g_object_unref(object);
    }
    m_watched.clear();
    if (!on)
        return;
    auto watch = [this](gpointer object, const char* signal, GCallback callback) {
        m_watched.append({G_OBJECT(g_object_ref(object)), g_signal_connect(object, signal, callback, this)});
    };
    auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<NetworkManagerKillSwitch*>(self)->addressesChanged(); };
    auto deviceListChanged = +[](NMClient*, NMDevice*, gpointer self) {
        static_cast<NetworkManagerKillSwitch*>(self)->addressesChanged();
    };
    watch(m_client, NM_CLIENT_ANY_DEVICE_ADDED, G_CALLBACK(deviceListChanged));
    watch(m_client, NM_CLIENT_ANY_DEVICE_REMOVED, G_CALLBACK(deviceListChanged));
    const GPtrArray* devices = nm_client_get_all_devices(m_client);
    for (guint i = 0; devices && i < devices->len; ++i) {
        auto* device = static_cast<NMDevice*>(g_ptr_array_index(devices, i));
        watch(device, "notify::" NM_DEVICE_IP4_CONFIG, G_CALLBACK(changed));
        watch(device, "notify::" NM_DEVICE_IP6_CONFIG, G_CALLBACK(changed));
        for (NMIPConfig* config : {nm_device_get_ip4_config(device), nm_device_get_ip6_config(device)}) {
            if (config)
                watch(config, "notify::" NM_IP_CONFIG_ADDRESSES, G_CALLBACK(changed));
        }
    }
}

void NetworkManagerKillSwitch::addressesChanged()
{
    // Several changes of one moment (a device and its configurations) make one check.
    if (m_recheckQueued)
        return;
    m_recheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_recheckQueued = false;
            if (!m_wanted)
                return;
            if (connectedPrefixes() != m_prefixes)
                raise(m_servers); // also follows the devices and configurations that came or went
            else
                watchAddresses(true);
        },
        Qt::QueuedConnection);
}
