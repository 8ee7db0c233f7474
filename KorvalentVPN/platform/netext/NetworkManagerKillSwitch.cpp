// libnm first: GLib's headers use names that Qt's keywords would shadow.
#include <NetworkManager.h>

#include "platform/netext/NetworkManagerKillSwitch.h"

#include "platform/ConsoleLog.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/NetworkManagerTunnelProfile.h"
#include "state/Toast.h"

#include <QHostAddress>
#include <QPointer>

#include <memory>

namespace {

// Rule priorities of the block: after the local table (0), before the main table (32766),
// clear of the priorities NetworkManager and other programs usually pick.
constexpr int serverRulePriority = 30950;
constexpr int localRoutesRulePriority = 30980;
constexpr int refuseRulePriority = 30990;

QString killSwitchFailedText(const QString& why)
{
    return localizedOr(QStringLiteral("vpn.killswitch.failed"),
                       QStringLiteral("The kill switch could not block traffic outside the VPN: %1"))
        .arg(why);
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
}

QString NetworkManagerKillSwitch::profileUuid()
{
    return NetworkManagerTunnelProfile::fixedUuid(QStringLiteral("kill-switch"));
}

QStringList NetworkManagerKillSwitch::rules(const QStringList& serverAddresses, bool ipv6)
{
    QStringList servers;
    for (const QString& text : serverAddresses) {
        const QHostAddress address(text);
        const bool isIpv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        if (!address.isNull() && isIpv6 == ipv6 && !servers.contains(address.toString()))
            servers << address.toString();
    }
    servers.sort();
    QStringList rules;
    // The servers by the main table as it stands, default route included.
    for (const QString& server : std::as_const(servers))
        rules << QStringLiteral("priority %1 to %2/%3 table 254").arg(serverRulePriority).arg(server).arg(ipv6 ? 128 : 32);
    // Everything else by the main table without its default routes: the tunnel's two halves
    // and the local networks' own routes.
    rules << QStringLiteral("priority %1 table 254 suppress_prefixlength 0").arg(localRoutesRulePriority);
    // What is left would take a default route: refused.
    rules << QStringLiteral("priority %1 type prohibit").arg(refuseRulePriority);
    return rules;
}

void NetworkManagerKillSwitch::raise(const QStringList& serverAddresses)
{
    const int generation = ++m_generation;
    m_wanted = true;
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
    NMSetting* sIp6 = nm_setting_ip6_config_new();
    g_object_set(sIp6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_MANUAL, nullptr);
    addAddress(sIp6, AF_INET6, "::1", 128);
    QString why;
    for (const bool ipv6 : {false, true}) {
        for (const QString& text : rules(serverAddresses, ipv6)) {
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
    bool stored = false;
    if (NM_IS_CLIENT(source)) {
        NMRemoteConnection* added = nm_client_add_connection_finish(NM_CLIENT(source), G_ASYNC_RESULT(result), &error);
        stored = added != nullptr;
        if (added)
            g_object_unref(added);
    } else {
        stored = nm_remote_connection_commit_changes_finish(NM_REMOTE_CONNECTION(source), G_ASYNC_RESULT(result), &error);
    }
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    NetworkManagerKillSwitch* self = context->owner;
    if (!self || self->m_generation != context->generation)
        return; // lifted or raised again meanwhile
    if (!stored) {
        ConsoleLog::print(QStringLiteral("Kill switch block not taken: %1").arg(why));
        Toast::shared().show(killSwitchFailedText(why));
        return;
    }
    self->apply(context->generation);
}

void NetworkManagerKillSwitch::apply(int generation)
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block)
        return;
    // Up already (an earlier start): its new rules are applied in place, with no moment
    // without a block, as a re-activation would have.
    NMActiveConnection* active = NetworkManagerTunnelProfile::activeByUuid(m_client, profileUuid().toUtf8());
    const GPtrArray* devices = active ? nm_active_connection_get_devices(active) : nullptr;
    if (devices && devices->len > 0) {
        nm_device_reapply_async(
            static_cast<NMDevice*>(g_ptr_array_index(devices, 0)), NM_CONNECTION(block), 0, 0, nullptr,
            +[](GObject* device, GAsyncResult* res, gpointer userData) {
                std::unique_ptr<Context> ctx(static_cast<Context*>(userData));
                GError* err = nullptr;
                const bool done = nm_device_reapply_finish(NM_DEVICE(device), res, &err);
                const QString reason = err ? QString::fromUtf8(err->message) : QString();
                g_clear_error(&err);
                if (done || !ctx->owner || ctx->owner->m_generation != ctx->generation)
                    return;
                ConsoleLog::print(QStringLiteral("Kill switch block not reapplied (%1): activating it again").arg(reason));
                ctx->owner->activate(ctx->generation);
            },
            new Context{this, generation});
        return;
    }
    activate(generation);
}

void NetworkManagerKillSwitch::activate(int generation)
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block)
        return;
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
            if (ctx->owner->m_generation != ctx->generation) {
                // Lifted while NetworkManager was bringing it up: lift again.
                if (ac && !ctx->owner->m_wanted)
                    ctx->owner->lift();
                return;
            }
            if (!ac) {
                ConsoleLog::print(QStringLiteral("Kill switch block not activated: %1").arg(reason));
                Toast::shared().show(killSwitchFailedText(reason));
            }
        },
        new Context{this, generation});
}

void NetworkManagerKillSwitch::lift()
{
    ++m_generation;
    m_wanted = false;
    if (!nm_client_get_nm_running(m_client))
        return;
    const QByteArray uuid = profileUuid().toUtf8();
    if (NMActiveConnection* active = NetworkManagerTunnelProfile::activeByUuid(m_client, uuid))
        nm_client_deactivate_connection_async(m_client, active, nullptr, nullptr, nullptr);
    // Removed, not only taken down: it would come back by itself.
    if (NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, uuid.constData()))
        nm_remote_connection_delete_async(block, nullptr, nullptr, nullptr);
}

void NetworkManagerKillSwitch::noticeLeftover()
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, profileUuid().toUtf8().constData());
    if (!block || !NetworkManagerTunnelProfile::hasRole(NM_CONNECTION(block), NetworkManagerTunnelProfile::blockRole))
        return;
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
                                                    "outside the VPN. Connect, or turn the kill switch off to lift the "
                                                    "block."));
    ConsoleLog::print(QStringLiteral("Kill switch block left from an earlier session"));
    // Shown once the window can show it: the backend is made while the program starts.
    QMetaObject::invokeMethod(this, [text] { Toast::shared().show(text); }, Qt::QueuedConnection);
}
