// libnm first: GLib's headers use names that Qt's keywords would shadow.
#include <NetworkManager.h>

#include "platform/netext/NetworkManagerTunnelBackend.h"

#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/NetworkManagerKillSwitch.h"
#include "platform/netext/NetworkManagerSecretAgent.h"
#include "state/Toast.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

namespace {

VpnError startError(const QString& text)
{
    return VpnError{VpnError::Code::connectionFailed, text};
}

QString notRunningText()
{
    return localizedOr(QStringLiteral("vpn.error.nm.not.running"),
                       QStringLiteral("NetworkManager is not running, so no VPN can be started. Install and start "
                                      "NetworkManager to connect."));
}

// An IKEv2 attempt that ended before the tunnel was up, as strongSwan's plugin reports it: a
// failed login, or no reason when it also reported the tunnel's child SA as failed first. It
// reports so whichever side's authentication failed: the server refused the EAP user name or
// password, or its certificate does not name the server or comes from a CA the system does
// not trust. A refusal ends the attempt within a fraction of a second, on a busy machine
// before libnm has shown the app the active connection and its reason (-1: none seen).
bool isIkev2Refusal(int reason)
{
    return reason == NM_ACTIVE_CONNECTION_STATE_REASON_LOGIN_FAILED || reason == NM_ACTIVE_CONNECTION_STATE_REASON_UNKNOWN
        || reason < 0;
}

QString ikev2RefusalText()
{
    return localizedOr(QStringLiteral("vpn.error.nm.reason.login.ikev2"),
                       QStringLiteral("The VPN server refused the user name or password, or its certificate is not "
                                      "valid for this server."));
}

QString reasonText(int reason)
{
    switch (reason) {
    case NM_ACTIVE_CONNECTION_STATE_REASON_NO_SECRETS:
        return localizedOr(QStringLiteral("vpn.error.nm.reason.secrets"),
                           QStringLiteral("The VPN could not get its user name and password."));
    case NM_ACTIVE_CONNECTION_STATE_REASON_LOGIN_FAILED:
        return localizedOr(QStringLiteral("vpn.error.nm.reason.login"),
                           QStringLiteral("The VPN server refused the user name or password."));
    case NM_ACTIVE_CONNECTION_STATE_REASON_CONNECT_TIMEOUT:
    case NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_START_TIMEOUT:
        return localizedOr(QStringLiteral("vpn.error.nm.reason.timeout"),
                           QStringLiteral("The VPN server did not answer in time."));
    case NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_START_FAILED:
    case NM_ACTIVE_CONNECTION_STATE_REASON_SERVICE_STOPPED:
        return localizedOr(QStringLiteral("vpn.error.nm.reason.service"),
                           QStringLiteral("NetworkManager's VPN plugin stopped or could not start."));
    case NM_ACTIVE_CONNECTION_STATE_REASON_CONNECTION_REMOVED:
        return localizedOr(QStringLiteral("vpn.error.nm.reason.removed"),
                           QStringLiteral("The VPN profile was removed in NetworkManager."));
    default:
        return localizedOr(QStringLiteral("vpn.error.nm.reason.other"),
                           QStringLiteral("The VPN connection failed or was lost."));
    }
}


} // namespace

// What an asynchronous NetworkManager call needs to find its attempt again. It outlives the
// backend safely: the callback of a call finds it gone.
struct NetworkManagerTunnelBackend::CallContext {
    QPointer<NetworkManagerTunnelBackend> backend;
    QString configurationIdentifier;
    int generation;
    QString uuid;
};


// --- The backend ---

std::unique_ptr<NetworkManagerTunnelBackend> NetworkManagerTunnelBackend::connectToSystem(QString* missing)
{
    GError* error = nullptr;
    NMClient* client = nm_client_new(nullptr, &error);
    if (!client) {
        // No system bus: NetworkManager cannot be there either.
        if (missing)
            *missing = QStringLiteral("NetworkManager");
        g_clear_error(&error);
        return nullptr;
    }
    if (!nm_client_get_nm_running(client)) {
        if (missing)
            *missing = QStringLiteral("NetworkManager");
        g_object_unref(client);
        return nullptr;
    }
    return std::unique_ptr<NetworkManagerTunnelBackend>(new NetworkManagerTunnelBackend(client));
}

NetworkManagerTunnelBackend::NetworkManagerTunnelBackend(NMClient* client)
    : m_client(client)
{
    auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<NetworkManagerTunnelBackend*>(self)->refresh(); };
    auto listChanged = +[](NMClient*, NMActiveConnection*, gpointer self) {
        static_cast<NetworkManagerTunnelBackend*>(self)->refresh();
    };
    m_clientHandlers << g_signal_connect(m_client, "notify::" NM_CLIENT_NM_RUNNING, G_CALLBACK(changed), this)
                     << g_signal_connect(m_client, NM_CLIENT_ACTIVE_CONNECTION_ADDED, G_CALLBACK(listChanged), this)
                     << g_signal_connect(m_client, NM_CLIENT_ACTIVE_CONNECTION_REMOVED, G_CALLBACK(listChanged), this);

    m_agent = std::make_unique<NetworkManagerSecretAgent>(
        [this](const NetworkManagerSecretAgent::Request& request) { return secretsFor(request); });
    m_killSwitch = std::make_unique<NetworkManagerKillSwitch>(m_client);
    // Reported on a later turn of the loop: the backend may be in the making here.
    connect(m_killSwitch.get(), &NetworkManagerKillSwitch::upChanged, this,
            [](bool up) { reportBlock(up); }, Qt::QueuedConnection);
    watchActiveConnections();
    m_killSwitch->noticeLeftover();
}

NetworkManagerTunnelBackend::~NetworkManagerTunnelBackend()
{
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
        for (const unsigned long id : it.value())
            g_signal_handler_disconnect(it.key(), id);
        g_object_unref(it.key());
    }
    for (const unsigned long id : std::as_const(m_clientHandlers))
        g_signal_handler_disconnect(m_client, id);
    m_agent.reset();
    m_killSwitch.reset();
    g_object_unref(m_client);
}

QString NetworkManagerTunnelBackend::profileUuid(const QString& configurationIdentifier, Kind kind)
{
    return NetworkManagerTunnelProfile::uuid(configurationIdentifier, kind);
}

QString NetworkManagerTunnelBackend::blockProfileUuid()
{
    return NetworkManagerKillSwitch::profileUuid();
}

QStringList NetworkManagerTunnelBackend::blockRules(const QList<NetworkManagerTunnelProfile::Server>& servers,
                                                    const QStringList& connectedPrefixes, bool ipv6)
{
    return NetworkManagerKillSwitch::rules(servers, connectedPrefixes, ipv6);
}

QString NetworkManagerTunnelBackend::serviceType(Kind kind)
{
    return NetworkManagerTunnelProfile::serviceType(kind);
}

void NetworkManagerTunnelBackend::setPluginDirectories(const QStringList& directories)
{
    NetworkManagerTunnelProfile::setPluginDirectories(directories);
}

bool NetworkManagerTunnelBackend::hasPlugin(const QString& service)
{
    return NetworkManagerTunnelProfile::hasPlugin(service);
}

VpnStatus NetworkManagerTunnelBackend::statusFor(int activeState, int vpnState)
{
    switch (activeState) {
    case NM_ACTIVE_CONNECTION_STATE_DEACTIVATING:
        return VpnStatus::disconnecting;
    case NM_ACTIVE_CONNECTION_STATE_DEACTIVATED:
        return VpnStatus::disconnected;
    default:
        break;
    }
    // While the active connection is coming up or up, the VPN's own state says more: NetworkManager
    // reports the connection activated a moment before the tunnel has its addresses.
    switch (vpnState) {
    case NM_VPN_CONNECTION_STATE_PREPARE:
    case NM_VPN_CONNECTION_STATE_NEED_AUTH:
    case NM_VPN_CONNECTION_STATE_CONNECT:
    case NM_VPN_CONNECTION_STATE_IP_CONFIG_GET:
        return VpnStatus::connecting;
    case NM_VPN_CONNECTION_STATE_ACTIVATED:
        return VpnStatus::connected;
    case NM_VPN_CONNECTION_STATE_FAILED:
    case NM_VPN_CONNECTION_STATE_DISCONNECTED:
        return VpnStatus::disconnected;
    default:
        break;
    }
    switch (activeState) {
    case NM_ACTIVE_CONNECTION_STATE_ACTIVATING:
        return VpnStatus::connecting;
    case NM_ACTIVE_CONNECTION_STATE_ACTIVATED:
        return VpnStatus::connected;
    default:
        return VpnStatus::disconnected;
    }
}

TunnelProviderState NetworkManagerTunnelBackend::tunnelProviderState(const QString& bundleIdentifier) const
{
    TunnelProviderState state;
    state.offered = TunnelProviderInfo{bundleIdentifier, Config::appVersion(), Config::appVersion()};
    return state;
}

NMActiveConnection* NetworkManagerTunnelBackend::activeConnection(const QString& configurationIdentifier) const
{
    if (!nm_client_get_nm_running(m_client))
        return nullptr;
    const QByteArray ovpn = profileUuid(configurationIdentifier, Kind::openVpn).toUtf8();
    const QByteArray ikev2 = profileUuid(configurationIdentifier, Kind::ikev2).toUtf8();
    const GPtrArray* list = nm_client_get_active_connections(m_client);
    for (guint i = 0; list && i < list->len; ++i) {
        auto* ac = static_cast<NMActiveConnection*>(g_ptr_array_index(list, i));
        const char* uuid = nm_active_connection_get_uuid(ac);
        if (uuid && (ovpn == uuid || ikev2 == uuid))
            return ac;
    }
    return nullptr;
}

VpnStatus NetworkManagerTunnelBackend::computeStatus(const QString& configurationIdentifier) const
{
    if (NMActiveConnection* ac = activeConnection(configurationIdentifier)) {
        const int vpnState = NM_IS_VPN_CONNECTION(ac) ? int(nm_vpn_connection_get_vpn_state(NM_VPN_CONNECTION(ac))) : 0;
        return statusFor(int(nm_active_connection_get_state(ac)), vpnState);
    }
    return m_pending.contains(configurationIdentifier) ? VpnStatus::connecting : VpnStatus::disconnected;
}

VpnStatus NetworkManagerTunnelBackend::status(const QString& configurationIdentifier) const
{
    m_known.insert(configurationIdentifier);
    return computeStatus(configurationIdentifier);
}

void NetworkManagerTunnelBackend::watchActiveConnections()
{
    const GPtrArray* list = nm_client_get_active_connections(m_client);
    QSet<NMActiveConnection*> present;
    for (guint i = 0; list && i < list->len; ++i) {
        auto* ac = static_cast<NMActiveConnection*>(g_ptr_array_index(list, i));
        present.insert(ac);
        if (m_watched.contains(ac))
            continue;
        auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<NetworkManagerTunnelBackend*>(self)->refresh(); };
        // The reason of a failure comes with NetworkManager's state-change signal.
        auto stateChanged = +[](NMActiveConnection*, guint, guint, gpointer self) {
            static_cast<NetworkManagerTunnelBackend*>(self)->refresh();
        };
        QList<unsigned long> ids;
        ids << g_signal_connect(ac, "notify::" NM_ACTIVE_CONNECTION_STATE, G_CALLBACK(changed), this)
            << g_signal_connect(ac, "state-changed", G_CALLBACK(stateChanged), this);
        if (NM_IS_VPN_CONNECTION(ac)) {
            // A VPN's reason comes with its own state signal (the same numbers as the active
            // connection's reasons); it is kept on the object for the message.
            auto vpnStateChanged = +[](NMVpnConnection* vpn, guint, guint reason, gpointer self) {
                const char* uuid = nm_active_connection_get_uuid(NM_ACTIVE_CONNECTION(vpn));
                if (uuid)
                    static_cast<NetworkManagerTunnelBackend*>(self)->m_lastReason.insert(QString::fromUtf8(uuid), int(reason));
                static_cast<NetworkManagerTunnelBackend*>(self)->refresh();
            };
            ids << g_signal_connect(ac, "notify::" NM_VPN_CONNECTION_VPN_STATE, G_CALLBACK(changed), this)
                << g_signal_connect(ac, "vpn-state-changed", G_CALLBACK(vpnStateChanged), this)
                << g_signal_connect(ac, "notify::" NM_ACTIVE_CONNECTION_IP4_CONFIG, G_CALLBACK(changed), this)
                << g_signal_connect(ac, "notify::" NM_ACTIVE_CONNECTION_IP6_CONFIG, G_CALLBACK(changed), this);
        }
        m_watched.insert(static_cast<NMActiveConnection*>(g_object_ref(ac)), ids);
    }
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        for (const unsigned long id : it.value())
            g_signal_handler_disconnect(it.key(), id);
        g_object_unref(it.key());
        it = m_watched.erase(it);
    }
}

void NetworkManagerTunnelBackend::refresh()
{
    // Reasons of connections that are going away, read before they are dropped.
    QHash<QString, int> reasons;
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
        const QString uuid = QString::fromUtf8(nm_active_connection_get_uuid(it.key()));
        reasons.insert(uuid, int(nm_active_connection_get_state_reason(it.key())));
    }
    watchActiveConnections();
    // The name owner goes first when NetworkManager stops; "running" follows a moment later.
    const bool running = nm_client_get_nm_running(m_client) && nm_client_get_dbus_name_owner(m_client);
    for (const QString& id : QSet<QString>(m_known)) {
        if (!running && m_pending.remove(id)) {
            ++m_generation[id];
            Toast::shared().show(notRunningText());
        }
        const VpnStatus now = computeStatus(id);
        const VpnStatus before = m_reported.value(id, VpnStatus::disconnected);
        if (now == before)
            continue;
        m_reported.insert(id, now);
        if (now == VpnStatus::connected)
            m_connected.insert(id);
        if (now == VpnStatus::disconnected && m_wanted.remove(id)) {
            const bool neverUp = !m_connected.contains(id);
            // Not asked for: the attempt failed or the tunnel was lost. The words are chosen on
            // the next turn of the loop: the VPN's reason arrives just after its state.
            QMetaObject::invokeMethod(
                this,
                [this, id, running, reasons, neverUp] {
                    const QString ovpn = profileUuid(id, Kind::openVpn);
                    const QString ikev2 = profileUuid(id, Kind::ikev2);
                    int reason = reasons.value(ovpn, reasons.value(ikev2, -1));
                    reason = m_lastReason.value(ovpn, m_lastReason.value(ikev2, reason));
                    const bool wasIkev2 = m_attemptKind.value(id, Kind::openVpn) == Kind::ikev2;
                    QString text;
                    if (!running)
                        text = notRunningText();
                    else if (wasIkev2 && neverUp && isIkev2Refusal(reason))
                        text = ikev2RefusalText();
                    else
                        text = reasonText(reason);
                    ConsoleLog::print(QStringLiteral("VPN tunnel down: %1").arg(text));
                    if (m_killSwitch->isUp())
                        ConsoleLog::print(m_killSwitch->lookupsLeftToSystem().isEmpty()
                                              ? QStringLiteral("Kill switch holds: lookups fail until a tunnel with a "
                                                               "DNS server is up")
                                              : QStringLiteral("Kill switch holds: ") + m_killSwitch->lookupsNote());
                    Toast::shared().show(text);
                },
                Qt::QueuedConnection);
        }
        if (now != VpnStatus::connected)
            m_dnsLogged.remove(id);
        if (now == VpnStatus::disconnected) {
            m_secrets.remove(profileUuid(id, Kind::openVpn));
            m_secrets.remove(profileUuid(id, Kind::ikev2));
        }
        report(id, now);
    }
    for (const QString& id : std::as_const(m_connected)) {
        if (!m_dnsLogged.contains(id) && logTunnelDns(id))
            m_dnsLogged.insert(id);
    }
}

bool NetworkManagerTunnelBackend::logTunnelDns(const QString& configurationIdentifier) const
{
    NMActiveConnection* ac = activeConnection(configurationIdentifier);
    if (!ac || m_reported.value(configurationIdentifier) != VpnStatus::connected)
        return false;
    NMIPConfig* ip4 = nm_active_connection_get_ip4_config(ac);
    NMIPConfig* ip6 = nm_active_connection_get_ip6_config(ac);
    if (!ip4 && !ip6)
        return false;
    QStringList servers;
    for (NMIPConfig* ip : {ip4, ip6}) {
        for (const char* const* server = ip ? nm_ip_config_get_nameservers(ip) : nullptr; server && *server; ++server)
            servers << QString::fromUtf8(*server);
    }
    // NetworkManager's DNS settings of the tunnel (and of the block) hold only where it sets up
    // the system's lookups.
    const QString leftToSystem = m_killSwitch->lookupsLeftToSystem();
    if (!leftToSystem.isEmpty()) {
        ConsoleLog::print(QStringLiteral("VPN tunnel up: NetworkManager does not manage name lookups here (%1), so "
                                         "names are looked up as the system is set up, maybe outside the tunnel; its "
                                         "DNS servers: %2")
                              .arg(leftToSystem,
                                   servers.isEmpty() ? QStringLiteral("none") : servers.join(QStringLiteral(", "))));
        return true;
    }
    if (!servers.isEmpty()) {
        ConsoleLog::print(QStringLiteral("VPN tunnel up: every name is looked up by its DNS servers, %1")
                              .arg(servers.join(QStringLiteral(", "))));
        return true;
    }
    // The kill switch's block claims every name too, at the tunnel's priority, for a server that
    // answers nothing (the resolv.conf NetworkManager writes names it).
    if (m_killSwitch->isUp()) {
        ConsoleLog::print(QStringLiteral("VPN tunnel up without a DNS server of its own: with the kill switch on, "
                                         "lookups fail while it has none"));
        return true;
    }
    // The tunnel's profile still claims every name; NetworkManager then leaves them to the other
    // connections' servers, except where it writes resolv.conf itself: that lists none.
    const QString mode = QString::fromUtf8(nm_client_get_dns_mode(m_client));
    ConsoleLog::print(mode == QLatin1String("default")
                          ? QStringLiteral("VPN tunnel up without a DNS server of its own: NetworkManager's resolv.conf "
                                           "lists no DNS server while it is up")
                          : QStringLiteral("VPN tunnel up without a DNS server of its own: names are looked up by the "
                                           "system's resolvers, outside the tunnel"));
    return true;
}

bool NetworkManagerTunnelBackend::isCurrent(const QString& configurationIdentifier, int generation) const
{
    return m_generation.value(configurationIdentifier) == generation;
}

void NetworkManagerTunnelBackend::failAttempt(const QString& configurationIdentifier, int generation,
                                              const QString& message)
{
    if (!isCurrent(configurationIdentifier, generation))
        return;
    ConsoleLog::print(QStringLiteral("VPN start failed: %1").arg(message));
    Toast::shared().show(message);
    m_pending.remove(configurationIdentifier);
    m_wanted.remove(configurationIdentifier);
    refresh();
}

std::optional<VpnError> NetworkManagerTunnelBackend::startTunnel(const TunnelStartRequest& request)
{
    std::optional<VpnError> error = start(request);
    // The controller shows a packet tunnel's refusal but not an IKEv2 one; the user still
    // needs to read why (NetworkManager or its plugin missing, no password).
    if (error && std::holds_alternative<IKEv2Protocol>(request.protocol))
        Toast::shared().show(error->localizedDescription);
    return error;
}

std::optional<VpnError> NetworkManagerTunnelBackend::start(const TunnelStartRequest& request)
{
    const QString& id = request.configurationIdentifier;
    m_known.insert(id);
    if (!nm_client_get_nm_running(m_client))
        return startError(notRunningText());

    auto built = NetworkManagerTunnelProfile::build(request, activationTimeoutSeconds);
    if (auto* error = std::get_if<VpnError>(&built))
        return *error;
    const auto& [profile, kind, secrets, servers, gatewayKey, gateway] = std::get<NetworkManagerTunnelProfile::Built>(built);
    launch(id, kind, profile, secrets, gatewayKey, gateway, servers, request.onDemandEnabled);
    return std::nullopt;
}

std::optional<VpnError> NetworkManagerTunnelBackend::resumeTunnel(const QString& configurationIdentifier)
{
    const QString& id = configurationIdentifier;
    m_known.insert(id);
    if (!nm_client_get_nm_running(m_client))
        return startError(notRunningText());
    // A configuration carries one kind (the personal VPN IKEv2, a packet tunnel OpenVPN), so
    // it has one saved profile of ours: the kind of its latest start in this run, else the one
    // saved. Only that one is brought back; which configuration to try when it cannot start
    // is the caller's choice.
    auto ourTunnel = [this, &id](Kind kind) {
        NMRemoteConnection* saved = nm_client_get_connection_by_uuid(m_client, profileUuid(id, kind).toUtf8().constData());
        return saved && NetworkManagerTunnelProfile::hasRole(NM_CONNECTION(saved), NetworkManagerTunnelProfile::tunnelRole)
            ? saved
            : nullptr;
    };
    Kind kind = m_attemptKind.value(id, Kind::openVpn);
    NMRemoteConnection* saved = ourTunnel(kind);
    if (!saved && !m_attemptKind.contains(id)) {
        kind = Kind::ikev2;
        saved = ourTunnel(kind);
    }
    if (!saved)
        return TunnelBackend::resumeTunnel(id);
    const std::optional<QMap<QString, QString>> secrets = NetworkManagerTunnelProfile::savedSecrets(NM_CONNECTION(saved), kind);
    if (!secrets)
        return startError(localizedOr(QStringLiteral("vpn.error.nm.password"),
                                      QStringLiteral("The VPN password could not be read from the keyring.")));
    // Behind the block: let out to this tunnel's own protocols and ports, at the addresses
    // the block has (whatever tunnel raised it), since names cannot be looked up again.
    const bool killSwitch = m_killSwitch->isUp();
    const QList<NetworkManagerTunnelProfile::Server> own = NetworkManagerTunnelProfile::savedServers(NM_CONNECTION(saved), kind);
    const QList<NetworkManagerTunnelProfile::Server> servers =
        NetworkManagerKillSwitch::serversBehindBlock(own, m_killSwitch->servers());
    const QString unknownAddress = localizedOr(QStringLiteral("vpn.error.resume.address"),
                                               QStringLiteral("The VPN server's address is not known behind the kill switch."));
    if (killSwitch) {
        // A server named by a host name (a profile saved without the kill switch, or one whose
        // name had no address when it was pinned) would be looked up by the plugin, which the
        // block holds: the attempt would fail only at the activation time-out. Refused at
        // once instead, so that the caller tries another tunnel at once.
        for (const NetworkManagerTunnelProfile::Server& server : own) {
            if (QHostAddress(server.host).isNull()) {
                ConsoleLog::print(QStringLiteral("Saved VPN profile not brought back: it names its server by the name "
                                                 "%1, which cannot be looked up behind the kill switch")
                                      .arg(server.host));
                return startError(unknownAddress);
            }
        }
        if (servers.isEmpty())
            return startError(unknownAddress);
    }
    NMConnection* profile = nm_simple_connection_new_clone(NM_CONNECTION(saved));
    // A profile saved by an earlier version left names to the local network's resolver.
    NetworkManagerTunnelProfile::resolveThroughTunnel(profile);
    // Brought up by the app alone, never by NetworkManager (at boot, without the app's agent).
    g_object_set(nm_connection_get_setting_connection(profile), NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
    if (killSwitch)
        NetworkManagerTunnelProfile::routeForKillSwitch(profile);
    ConsoleLog::print(QStringLiteral("VPN tunnel brought back from its saved profile"));
    const QString gatewayKey = NetworkManagerTunnelProfile::gatewayKey(kind);
    NMSettingVpn* vpn = nm_connection_get_setting_vpn(profile);
    const QString gateway = QString::fromUtf8(vpn ? nm_setting_vpn_get_data_item(vpn, gatewayKey.toUtf8().constData()) : nullptr);
    launch(id, kind, profile, *secrets, gatewayKey, gateway, servers, killSwitch);
    return std::nullopt;
}

void NetworkManagerTunnelBackend::launch(const QString& id, Kind kind, void* profile,
                                         const QMap<QString, QString>& secrets, const QString& gatewayKey,
                                         const QString& gateway, const QList<NetworkManagerTunnelProfile::Server>& servers,
                                         bool killSwitch)
{
    const QString uuid = profileUuid(id, kind);
    // A profile of the other kind for this configuration may still be up: one tunnel at a time.
    const QString otherUuid = profileUuid(id, kind == Kind::openVpn ? Kind::ikev2 : Kind::openVpn);
    m_secrets.remove(otherUuid);
    m_lastReason.remove(otherUuid); // a failure of the other kind is not this attempt's
    const int generation = ++m_generation[id];
    m_secrets.insert(uuid, AttemptSecrets{secrets, NetworkManagerTunnelProfile::serviceType(kind), gatewayKey, gateway});
    m_secretsGiven.remove(uuid);
    m_lastReason.remove(uuid);
    m_connected.remove(id);
    m_dnsLogged.remove(id);
    m_attemptKind.insert(id, kind);
    m_pending.insert(id);
    m_wanted.insert(id);
    // The start's configuration may have been saved before the user turned the setting off.
    if (killSwitch && m_killSwitchOn) {
        blockThenWrite(id, generation, kind, profile, servers);
    } else {
        liftBlock();
        writeProfile(id, generation, kind, profile);
    }
    // Connecting is reported on the next turn of the event loop, never from inside the call.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void NetworkManagerTunnelBackend::writeProfile(const QString& configurationIdentifier, int generation, Kind kind,
                                               void* profilePointer)
{
    auto* profile = static_cast<NMConnection*>(profilePointer);
    const QString uuid = profileUuid(configurationIdentifier, kind);
    auto* context = new CallContext{this, configurationIdentifier, generation, uuid};
    NMRemoteConnection* existing = nm_client_get_connection_by_uuid(m_client, uuid.toUtf8().constData());
    if (existing) {
        // Ours by its UUID: its settings are replaced whole, whatever was edited in it.
        nm_connection_replace_settings_from_connection(NM_CONNECTION(existing), profile);
        nm_remote_connection_commit_changes_async(existing, TRUE, nullptr,
                                                  reinterpret_cast<GAsyncReadyCallback>(&onCommitted), context);
    } else {
        nm_client_add_connection_async(m_client, profile, TRUE, nullptr, reinterpret_cast<GAsyncReadyCallback>(&onAdded),
                                       context);
    }
    g_object_unref(profile);
}

void NetworkManagerTunnelBackend::onAdded(GObject* source, void* result, void* data)
{
    std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
    GError* error = nullptr;
    NMRemoteConnection* added = nm_client_add_connection_finish(NM_CLIENT(source), G_ASYNC_RESULT(result), &error);
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    if (added)
        g_object_unref(added);
    if (context->backend)
        context->backend->profileStored(*context, added != nullptr, why);
}

void NetworkManagerTunnelBackend::onCommitted(GObject* source, void* result, void* data)
{
    std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
    GError* error = nullptr;
    const bool ok = nm_remote_connection_commit_changes_finish(NM_REMOTE_CONNECTION(source), G_ASYNC_RESULT(result), &error);
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    if (context->backend)
        context->backend->profileStored(*context, ok, why);
}

void NetworkManagerTunnelBackend::profileStored(const CallContext& context, bool stored, const QString& why)
{
    if (!stored) {
        failAttempt(context.configurationIdentifier, context.generation,
                    localizedOr(QStringLiteral("vpn.error.nm.profile"),
                                QStringLiteral("NetworkManager did not take the VPN profile: %1"))
                        .arg(why));
        return;
    }
    activate(context.configurationIdentifier, context.generation, context.uuid);
}

void NetworkManagerTunnelBackend::activate(const QString& configurationIdentifier, int generation, const QString& uuid)
{
    if (!isCurrent(configurationIdentifier, generation))
        return; // stopped meanwhile: the profile stays saved, nothing comes up
    NMRemoteConnection* profile = nm_client_get_connection_by_uuid(m_client, uuid.toUtf8().constData());
    if (!profile) {
        failAttempt(configurationIdentifier, generation,
                    localizedOr(QStringLiteral("vpn.error.nm.reason.removed"),
                                QStringLiteral("The VPN profile was removed in NetworkManager.")));
        return;
    }
    auto* context = new CallContext{this, configurationIdentifier, generation, uuid};
    nm_client_activate_connection_async(m_client, NM_CONNECTION(profile), nullptr, nullptr, nullptr,
                                        reinterpret_cast<GAsyncReadyCallback>(&onActivated), context);
}

void NetworkManagerTunnelBackend::onActivated(GObject* source, void* result, void* data)
{
    std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
    GError* error = nullptr;
    NMActiveConnection* ac = nm_client_activate_connection_finish(NM_CLIENT(source), G_ASYNC_RESULT(result), &error);
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    // NetworkManager took the attempt, and it ended before libnm could show it (a refusal at
    // once): an attempt that failed, not one that could not start.
    const bool endedAtOnce = g_error_matches(error, NM_CLIENT_ERROR, NM_CLIENT_ERROR_OBJECT_CREATION_FAILED);
    g_clear_error(&error);
    NetworkManagerTunnelBackend* self = context->backend;
    if (!self) {
        if (ac)
            g_object_unref(ac);
        return;
    }
    const QString& id = context->configurationIdentifier;
    if (!ac && endedAtOnce && self->isCurrent(id, context->generation)) {
        ConsoleLog::print(QStringLiteral("VPN attempt ended before NetworkManager showed it: %1").arg(why));
        self->m_pending.remove(id);
        self->refresh();
        return;
    }
    if (!ac) {
        self->failAttempt(id, context->generation,
                          localizedOr(QStringLiteral("vpn.error.nm.activation"),
                                      QStringLiteral("NetworkManager could not start the VPN: %1"))
                              .arg(why));
        return;
    }
    if (!self->isCurrent(id, context->generation)) {
        // Stopped while NetworkManager was starting it: take it down again.
        nm_client_deactivate_connection_async(self->m_client, ac, nullptr, nullptr, nullptr);
    } else {
        self->m_pending.remove(id);
    }
    g_object_unref(ac);
    self->refresh();
}

void NetworkManagerTunnelBackend::stopTunnel(const QString& configurationIdentifier)
{
    liftBlock();
    m_known.insert(configurationIdentifier);
    ++m_generation[configurationIdentifier];
    m_pending.remove(configurationIdentifier);
    m_wanted.remove(configurationIdentifier);
    if (NMActiveConnection* ac = activeConnection(configurationIdentifier))
        nm_client_deactivate_connection_async(m_client, ac, nullptr, nullptr, nullptr);
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void NetworkManagerTunnelBackend::removeConfiguration(const QString& configurationIdentifier)
{
    for (const Kind kind : {Kind::openVpn, Kind::ikev2}) {
        const QString uuid = profileUuid(configurationIdentifier, kind);
        m_secrets.remove(uuid);
        if (NMRemoteConnection* profile = nm_client_get_connection_by_uuid(m_client, uuid.toUtf8().constData()))
            nm_remote_connection_delete_async(profile, nullptr, nullptr, nullptr);
        NetworkManagerTunnelProfile::removeFiles(uuid);
    }
}

std::optional<QMap<QString, QString>> NetworkManagerTunnelBackend::secretsFor(const NetworkManagerSecretAgent::Request& request)
{
    const auto it = m_secrets.constFind(request.uuid);
    if (it == m_secrets.cend() || it->secrets.isEmpty())
        return std::nullopt;
    // Our UUID on a profile that another plugin carries or that names another server (edited
    // since we wrote it) would send the password elsewhere.
    if (request.serviceType != it->serviceType || it->gateway.isEmpty()
        || request.data.value(it->gatewayKey) != it->gateway) {
        ConsoleLog::print(QStringLiteral("VPN secrets refused: the profile no longer names the server the app set"));
        return std::nullopt;
    }
    // Asked again after the server refused them: the same answer would only loop.
    if (request.requestNew && m_secretsGiven.contains(request.uuid))
        return std::nullopt;
    m_secretsGiven.insert(request.uuid);
    return it->secrets;
}

// --- The kill switch's block ---

void NetworkManagerTunnelBackend::blockThenWrite(const QString& configurationIdentifier, int generation, Kind kind,
                                                 void* profile, const QList<NetworkManagerTunnelProfile::Server>& servers)
{
    using Server = NetworkManagerTunnelProfile::Server;
    QList<Server> addresses;
    QStringList names;
    for (const Server& server : servers) {
        if (!QHostAddress(server.host).isNull())
            addresses << server;
        else if (!names.contains(server.host))
            names << server.host;
    }
    if (names.isEmpty()) {
        m_killSwitch->raise(addresses);
        writeProfile(configurationIdentifier, generation, kind, profile);
        return;
    }
    // A server given by name is let through by the addresses it has now; the block and the
    // tunnel wait for them, so that the tunnel's first connection is not refused. The answer
    // comes from the system's resolver, which the local network may choose: only the first
    // few addresses of each family are let out (a server's name has one or a handful; the
    // tunnel tries them in turn), so that a lying answer opens no more than a few addresses,
    // and those only to the tunnel's protocol and port.
    constexpr int addressesPerFamily = 4;
    auto found = std::make_shared<QList<Server>>(addresses);
    auto pinned = std::make_shared<QMap<QString, QStringList>>(); // name -> the addresses let out
    auto unresolved = std::make_shared<QMap<QString, QString>>(); // name -> the resolver's error
    auto left = std::make_shared<int>(int(names.size()));
    for (const QString& name : std::as_const(names)) {
        QHostInfo::lookupHost(name, this, [=, this](const QHostInfo& info) {
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
                unresolved->insert(name, info.error() != QHostInfo::NoError ? info.errorString()
                                                                            : QStringLiteral("no address"));
            int taken[2] = {0, 0};
            int dropped = 0;
            for (const QHostAddress& address : info.addresses()) {
                const bool ipv6 = address.protocol() == QAbstractSocket::IPv6Protocol;
                if (taken[ipv6]++ >= addressesPerFamily) {
                    ++dropped;
                    continue;
                }
                (*pinned)[name] << address.toString();
                for (const Server& server : servers) {
                    if (server.host == name)
                        *found << Server{address.toString(), server.protocol, server.port};
                }
            }
            if (dropped > 0)
                ConsoleLog::print(QStringLiteral("Kill switch: %1 more addresses of a VPN server's name not let out")
                                      .arg(dropped));
            if (--*left > 0)
                return;
            if (!isCurrent(configurationIdentifier, generation)) {
                g_object_unref(static_cast<NMConnection*>(profile));
                return;
            }
            for (auto it = unresolved->cbegin(); it != unresolved->cend(); ++it) {
                ConsoleLog::print(QStringLiteral("VPN server's name %1 not resolved: %2%3")
                                      .arg(it.key(), it.value(),
                                           found->isEmpty() ? QString()
                                                            : QStringLiteral("; going on with the addresses found")));
            }
            if (found->isEmpty()) {
                // No server to reach: the attempt ends now rather than at the time-out, and keeps
                // no block (it would hold traffic for a tunnel that cannot come). Ended on a
                // later turn, after the attempt's connecting (which launch queued) is reported.
                g_object_unref(static_cast<NMConnection*>(profile));
                liftBlock();
                QMetaObject::invokeMethod(
                    this,
                    [this, configurationIdentifier, generation] {
                        failAttempt(configurationIdentifier, generation,
                                    localizedOr(QStringLiteral("vpn.server.not.found"),
                                                QStringLiteral("Couldn't connect to the server. Please try again "
                                                               "or choose another location.")));
                    },
                    Qt::QueuedConnection);
                return;
            }
            if (!m_killSwitchOn) {
                // Turned off while the names were looked up: the tunnel comes up as a start
                // without the kill switch would bring it, by its servers' names.
                ConsoleLog::print(QStringLiteral("Kill switch turned off during the VPN server's name lookup: "
                                                 "no block raised"));
                writeProfile(configurationIdentifier, generation, kind, profile);
                return;
            }
            m_killSwitch->raise(*found);
            // The block holds name lookups: the tunnel is started by the addresses let out.
            const QString gateway =
                NetworkManagerTunnelProfile::pinServers(static_cast<NMConnection*>(profile), kind, *pinned);
            const auto attempt = m_secrets.find(profileUuid(configurationIdentifier, kind));
            if (attempt != m_secrets.end() && !gateway.isEmpty())
                attempt->gateway = gateway;
            writeProfile(configurationIdentifier, generation, kind, profile);
        });
    }
}

void NetworkManagerTunnelBackend::prepareToQuit()
{
    // NetworkManager answers in a moment; a short wait does not hold up the end for long.
    constexpr int quitWaitMs = 3000;
    m_killSwitch->waitForCalls(quitWaitMs);
}

void NetworkManagerTunnelBackend::setKillSwitch(bool on)
{
    m_killSwitchOn = on;
    // Off lifts the block whatever its state: NetworkManagerKillSwitch's lift also takes one
    // that is still being stored or activated, and its later answers raise nothing again.
    TunnelBackend::setKillSwitch(on);
}

void NetworkManagerTunnelBackend::killSwitchTurnedOff()
{
    liftBlock();
}

bool NetworkManagerTunnelBackend::blocksTraffic() const
{
    return m_killSwitch->isUp();
}

void NetworkManagerTunnelBackend::liftBlock()
{
    m_killSwitch->lift();
}

// The module's entry (see PlatformModule.h): NetworkManager on the system bus, or null with
// what is missing.
extern "C" Q_DECL_EXPORT TunnelBackend* korvalent_networkmanager_connect(QString* missing)
{
    return NetworkManagerTunnelBackend::connectToSystem(missing).release();
}
