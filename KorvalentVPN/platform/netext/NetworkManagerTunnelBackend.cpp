// libnm first: GLib's headers use names that Qt's keywords would shadow. Its error header
// lacks the C linkage block the others have.
#include <glib.h>
extern "C" {
#include <nm-errors.h>
}
#include <NetworkManager.h>
#include <nm-secret-agent-old.h>

#include "platform/netext/NetworkManagerTunnelBackend.h"

#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/OpenVpnProfile.h"
#include "platform/secrets/SecretStore.h"
#include "state/Toast.h"
#include "vpn/VpnKeychain.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

// --- The secret agent: answers NetworkManager for our profiles only ---

extern "C" {
typedef struct {
    NMSecretAgentOld parent;
} KorvalentSecretAgent;
typedef struct {
    NMSecretAgentOldClass parent;
} KorvalentSecretAgentClass;
}

G_DEFINE_TYPE(KorvalentSecretAgent, korvalent_secret_agent, NM_TYPE_SECRET_AGENT_OLD)

namespace {
const char backendKey[] = "korvalent-backend";

// Fixed: the profiles of every run and every installation of the program are found by it.
const QUuid profileNamespace(QStringLiteral("{5b0a6f2e-4c1d-5e8b-9a7f-3d2c1b0e9f48}"));

void agentGetSecrets(NMSecretAgentOld* agent, NMConnection* connection, const char*, const char* settingName,
                     const char**, NMSecretAgentGetSecretsFlags flags, NMSecretAgentOldGetSecretsFunc callback,
                     gpointer userData)
{
    auto* backend = static_cast<NetworkManagerTunnelBackend*>(g_object_get_data(G_OBJECT(agent), backendKey));
    const char* uuid = nm_connection_get_uuid(connection);
    std::optional<QMap<QString, QString>> secrets;
    if (backend && uuid && qstrcmp(settingName, NM_SETTING_VPN_SETTING_NAME) == 0)
        secrets = backend->secretsFor(QString::fromUtf8(uuid), flags & NM_SECRET_AGENT_GET_SECRETS_FLAG_REQUEST_NEW);
    if (!secrets) {
        GError* error = g_error_new_literal(NM_SECRET_AGENT_ERROR, NM_SECRET_AGENT_ERROR_NO_SECRETS,
                                            "no secrets for this connection");
        callback(agent, connection, nullptr, error, userData);
        g_error_free(error);
        return;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("a{ss}"));
    for (auto it = secrets->cbegin(); it != secrets->cend(); ++it)
        g_variant_builder_add(&items, "{ss}", it.key().toUtf8().constData(), it.value().toUtf8().constData());
    GVariantBuilder setting;
    g_variant_builder_init(&setting, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&setting, "{sv}", NM_SETTING_VPN_SECRETS, g_variant_builder_end(&items));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{s@a{sv}}", NM_SETTING_VPN_SETTING_NAME, g_variant_builder_end(&setting));
    GVariant* answer = g_variant_ref_sink(g_variant_builder_end(&all));
    callback(agent, connection, answer, nullptr, userData);
    g_variant_unref(answer);
}

void agentCancel(NMSecretAgentOld*, const char*, const char*) {}

// Nothing is kept: the password lives in the secret store or in the start options.
void agentSave(NMSecretAgentOld* agent, NMConnection* connection, const char*, NMSecretAgentOldSaveSecretsFunc callback,
               gpointer userData)
{
    callback(agent, connection, nullptr, userData);
}

void agentDelete(NMSecretAgentOld* agent, NMConnection* connection, const char*,
                 NMSecretAgentOldDeleteSecretsFunc callback, gpointer userData)
{
    callback(agent, connection, nullptr, userData);
}
} // namespace

static void korvalent_secret_agent_init(KorvalentSecretAgent*) {}

static void korvalent_secret_agent_class_init(KorvalentSecretAgentClass* klass)
{
    auto* agentClass = reinterpret_cast<NMSecretAgentOldClass*>(klass);
    agentClass->get_secrets = agentGetSecrets;
    agentClass->cancel_get_secrets = agentCancel;
    agentClass->save_secrets = agentSave;
    agentClass->delete_secrets = agentDelete;
}

// --- Helpers ---

namespace {

QStringList& pluginDirectories()
{
    static QStringList dirs{QStringLiteral("/usr/lib/NetworkManager/VPN"), QStringLiteral("/etc/NetworkManager/VPN")};
    return dirs;
}

QString pluginLabel(NetworkManagerTunnelBackend::Kind kind)
{
    return kind == NetworkManagerTunnelBackend::Kind::openVpn ? QStringLiteral("OpenVPN") : QStringLiteral("strongSwan (IKEv2)");
}

QString pluginPackage(NetworkManagerTunnelBackend::Kind kind)
{
    return kind == NetworkManagerTunnelBackend::Kind::openVpn ? QStringLiteral("network-manager-openvpn")
                                                              : QStringLiteral("network-manager-strongswan");
}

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

// The setting of ours that marks our profiles, and what each one is.
const char roleKey[] = "korvalent.role";
const char tunnelRole[] = "tunnel";
const char blockRole[] = "kill-switch";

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

void markOurs(NMConnection* profile, const char* role)
{
    NMSetting* user = nm_setting_user_new();
    nm_setting_user_set_data(NM_SETTING_USER(user), roleKey, role, nullptr);
    nm_connection_add_setting(profile, user);
}

bool hasRole(NMConnection* profile, const char* role)
{
    NMSettingUser* user = profile ? NM_SETTING_USER(nm_connection_get_setting_by_name(profile, NM_SETTING_USER_SETTING_NAME))
                                  : nullptr;
    return user && qstrcmp(nm_setting_user_get_data(user, roleKey), role) == 0;
}

void addRoute(NMSetting* ip, int family, const char* destination, guint prefix)
{
    if (NMIPRoute* route = nm_ip_route_new(family, destination, prefix, nullptr, -1, nullptr)) {
        nm_setting_ip_config_add_route(NM_SETTING_IP_CONFIG(ip), route);
        nm_ip_route_unref(route);
    }
}

void addAddress(NMSetting* ip, int family, const char* address, guint prefix)
{
    if (NMIPAddress* a = nm_ip_address_new(family, address, prefix, nullptr)) {
        nm_setting_ip_config_add_address(NM_SETTING_IP_CONFIG(ip), a);
        nm_ip_address_unref(a);
    }
}

// The active connection of a profile (NetworkManager keeps at most one per profile).
NMActiveConnection* activeByUuid(NMClient* client, const QByteArray& uuid)
{
    const GPtrArray* list = nm_client_get_active_connections(client);
    for (guint i = 0; list && i < list->len; ++i) {
        auto* ac = static_cast<NMActiveConnection*>(g_ptr_array_index(list, i));
        const char* acUuid = nm_active_connection_get_uuid(ac);
        if (acUuid && uuid == acUuid)
            return ac;
    }
    return nullptr;
}

// Writes an inline certificate or key of a profile to a file only the user can read, in a
// folder of ours per profile; returns its path.
std::optional<QString> writeBlock(const QString& uuid, const OpenVpnProfile::Block& block)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/networkmanager/") + uuid;
    if (!QDir().mkpath(dir))
        return std::nullopt;
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = dir + QLatin1Char('/') + block.dataKey + QStringLiteral(".pem");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(block.content);
    if (!file.commit())
        return std::nullopt;
    return path;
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

struct BlockContext {
    QPointer<NetworkManagerTunnelBackend> backend;
    int generation;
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

    GError* error = nullptr;
    m_agent = G_OBJECT(g_initable_new(korvalent_secret_agent_get_type(), nullptr, &error,
                                      NM_SECRET_AGENT_OLD_IDENTIFIER, "com.quilmex.Korvalent.vpn",
                                      NM_SECRET_AGENT_OLD_AUTO_REGISTER, TRUE, nullptr));
    if (m_agent) {
        g_object_set_data(m_agent, backendKey, this);
    } else {
        // Starts that need a password fail then with NetworkManager's "no secrets".
        ConsoleLog::print(QStringLiteral("VPN secret agent not registered: %1")
                              .arg(QString::fromUtf8(error ? error->message : "unknown error")));
        g_clear_error(&error);
    }
    watchActiveConnections();
    noticeLeftoverBlock();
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
    if (m_agent) {
        g_object_set_data(m_agent, backendKey, nullptr);
        nm_secret_agent_old_destroy(NM_SECRET_AGENT_OLD(m_agent));
        g_object_unref(m_agent);
    }
    g_object_unref(m_client);
}

QString NetworkManagerTunnelBackend::profileUuid(const QString& configurationIdentifier, Kind kind)
{
    const QString name = configurationIdentifier + (kind == Kind::openVpn ? QStringLiteral("/openvpn") : QStringLiteral("/ikev2"));
    return QUuid::createUuidV5(profileNamespace, name).toString(QUuid::WithoutBraces);
}

QString NetworkManagerTunnelBackend::blockProfileUuid()
{
    return QUuid::createUuidV5(profileNamespace, QStringLiteral("kill-switch")).toString(QUuid::WithoutBraces);
}

QStringList NetworkManagerTunnelBackend::blockRules(const QStringList& serverAddresses, bool ipv6)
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

QString NetworkManagerTunnelBackend::serviceType(Kind kind)
{
    return kind == Kind::openVpn ? QStringLiteral("org.freedesktop.NetworkManager.openvpn")
                                 : QStringLiteral("org.freedesktop.NetworkManager.strongswan");
}

void NetworkManagerTunnelBackend::setPluginDirectories(const QStringList& directories)
{
    pluginDirectories() = directories;
}

bool NetworkManagerTunnelBackend::hasPlugin(const QString& service)
{
    for (const QString& dir : std::as_const(pluginDirectories())) {
        const QStringList names = QDir(dir).entryList({QStringLiteral("*.name")}, QDir::Files | QDir::Readable);
        for (const QString& file : names) {
            NMVpnPluginInfo* info =
                nm_vpn_plugin_info_new_from_file(QDir(dir).filePath(file).toUtf8().constData(), nullptr);
            if (!info)
                continue;
            const bool match = service == QString::fromUtf8(nm_vpn_plugin_info_get_service(info));
            g_object_unref(info);
            if (match)
                return true;
        }
    }
    return false;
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
                << g_signal_connect(ac, "vpn-state-changed", G_CALLBACK(vpnStateChanged), this);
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
        if (now == VpnStatus::disconnected && m_wanted.remove(id)) {
            // Not asked for: the attempt failed or the tunnel was lost. The words are chosen on
            // the next turn of the loop: the VPN's reason arrives just after its state.
            QMetaObject::invokeMethod(
                this,
                [this, id, running, reasons] {
                    const QString ovpn = profileUuid(id, Kind::openVpn);
                    const QString ikev2 = profileUuid(id, Kind::ikev2);
                    int reason = reasons.value(ovpn, reasons.value(ikev2, -1));
                    reason = m_lastReason.value(ovpn, m_lastReason.value(ikev2, reason));
                    const QString text = !running ? notRunningText() : reasonText(reason);
                    ConsoleLog::print(QStringLiteral("VPN tunnel down: %1").arg(text));
                    Toast::shared().show(text);
                },
                Qt::QueuedConnection);
        }
        if (now == VpnStatus::disconnected) {
            m_secrets.remove(profileUuid(id, Kind::openVpn));
            m_secrets.remove(profileUuid(id, Kind::ikev2));
        }
        report(id, now);
    }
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

    Kind kind = Kind::openVpn;
    QMap<QString, QString> data;
    QMap<QString, QString> secrets;
    QString userName;
    QList<OpenVpnProfile::Block> blocks;
    QStringList hosts;
    if (const auto* ikev2 = std::get_if<IKEv2Protocol>(&request.protocol)) {
        kind = Kind::ikev2;
        if (ikev2->serverAddress.isEmpty())
            return startError(localizedOr(QStringLiteral("vpn.error.configuration.invalid"),
                                          QStringLiteral("The VPN configuration is missing or cannot be read.")));
        // The password of the IKEv2 configuration is the secret store item it refers to.
        SecretStore& store = SecretStore::shared();
        const SecretStore::Result ref = store.persistentReference(VpnKeychain::query(VpnKeychain::passwordKey).key);
        const SecretStore::Result secret = store.read(VpnKeychain::query(VpnKeychain::passwordKey).key);
        if (ikev2->passwordReference.isEmpty() || ref.status != SecretStore::Status::Found
            || ref.value != ikev2->passwordReference || secret.status != SecretStore::Status::Found)
            return startError(localizedOr(QStringLiteral("vpn.error.nm.password"),
                                          QStringLiteral("The VPN password could not be read from the keyring.")));
        data.insert(QStringLiteral("address"), ikev2->serverAddress);
        data.insert(QStringLiteral("method"), QStringLiteral("eap"));
        data.insert(QStringLiteral("user"), ikev2->username);
        data.insert(QStringLiteral("virtual"), QStringLiteral("yes"));
        data.insert(QStringLiteral("encap"), QStringLiteral("no"));
        data.insert(QStringLiteral("ipcomp"), QStringLiteral("no"));
        data.insert(QStringLiteral("proposal"), QStringLiteral("no"));
        if (!ikev2->remoteIdentifier.isEmpty())
            data.insert(QStringLiteral("remote-identity"), ikev2->remoteIdentifier);
        data.insert(QStringLiteral("password-flags"), QString::number(NM_SETTING_SECRET_FLAG_AGENT_OWNED));
        secrets.insert(QStringLiteral("password"), QString::fromUtf8(secret.value));
        userName = ikev2->username;
        hosts << ikev2->serverAddress;
    } else {
        if (request.options.value(QStringLiteral("tunnelType")).toString() == QLatin1String("stillpass"))
            return startError(localizedOr(QStringLiteral("vpn.error.stillpass.unavailable"),
                                          QStringLiteral("Gamma (StillPass) is not available on Linux. Choose Delta "
                                                         "(OpenVPN) or Alpha (IKEv2) in the profile to connect.")));
        const QVariant cert = request.options.value(QStringLiteral("cert"));
        if (cert.typeId() != QMetaType::QByteArray)
            return startError(localizedOr(QStringLiteral("vpn.error.openvpn.profile.missing"),
                                          QStringLiteral("The server sent no OpenVPN profile.")));
        const auto parsed = OpenVpnProfile::parse(cert.toByteArray());
        if (const auto* error = std::get_if<OpenVpnProfile::Error>(&parsed)) {
            ConsoleLog::print(QStringLiteral("OpenVPN profile refused at line %1, \"%2\": %3")
                                  .arg(error->line)
                                  .arg(error->directive, error->reason));
            return startError(localizedOr(QStringLiteral("vpn.error.openvpn.profile.refused"),
                                          QStringLiteral("The server's OpenVPN profile was refused: \"%1\" is not "
                                                         "allowed."))
                                  .arg(error->directive));
        }
        const OpenVpnProfile& profile = std::get<OpenVpnProfile>(parsed);
        data = profile.data;
        blocks = profile.blocks;
        hosts = profile.hosts;
        if (profile.needsPassword) {
            userName = request.options.value(QStringLiteral("username")).toString();
            data.insert(QStringLiteral("username"), userName);
            data.insert(QStringLiteral("password-flags"), QString::number(NM_SETTING_SECRET_FLAG_AGENT_OWNED));
            secrets.insert(QStringLiteral("password"), request.options.value(QStringLiteral("password")).toString());
        }
    }
    const QString service = serviceType(kind);
    if (!hasPlugin(service))
        return startError(localizedOr(QStringLiteral("vpn.error.nm.plugin"),
                                      QStringLiteral("NetworkManager's %1 plugin is missing. Install the package "
                                                     "\"%2\" to connect."))
                              .arg(pluginLabel(kind), pluginPackage(kind)));

    const QString uuid = profileUuid(id, kind);
    for (const OpenVpnProfile::Block& block : std::as_const(blocks)) {
        const std::optional<QString> path = writeBlock(uuid, block);
        if (!path)
            return startError(localizedOr(QStringLiteral("vpn.error.openvpn.files"),
                                          QStringLiteral("The OpenVPN certificates could not be saved.")));
        data.insert(block.dataKey, *path);
    }

    NMConnection* profile = nm_simple_connection_new();
    NMSetting* sConnection = nm_setting_connection_new();
    const QByteArray title = (kind == Kind::openVpn ? QStringLiteral("Korvalent (OpenVPN)") : QStringLiteral("Korvalent (IKEv2)")).toUtf8();
    g_object_set(sConnection, NM_SETTING_CONNECTION_ID, title.constData(), NM_SETTING_CONNECTION_UUID,
                 uuid.toUtf8().constData(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_VPN_SETTING_NAME,
                 NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
    nm_connection_add_setting(profile, sConnection);
    NMSetting* sVpn = nm_setting_vpn_new();
    g_object_set(sVpn, NM_SETTING_VPN_SERVICE_TYPE, service.toUtf8().constData(), NM_SETTING_VPN_TIMEOUT,
                 guint(activationTimeoutSeconds), NM_SETTING_VPN_PERSISTENT, gboolean(request.onDemandEnabled), nullptr);
    if (!userName.isEmpty())
        g_object_set(sVpn, NM_SETTING_VPN_USER_NAME, userName.toUtf8().constData(), nullptr);
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        nm_setting_vpn_add_data_item(NM_SETTING_VPN(sVpn), it.key().toUtf8().constData(), it.value().toUtf8().constData());
    nm_connection_add_setting(profile, sVpn);
    NMSetting* sIp4 = nm_setting_ip4_config_new();
    g_object_set(sIp4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
    NMSetting* sIp6 = nm_setting_ip6_config_new();
    g_object_set(sIp6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_AUTO, nullptr);
    if (request.onDemandEnabled) {
        // Kill switch: the tunnel takes the two halves of the address space instead of a
        // default route, so that it wins over the local network's default route, and the
        // block's rules, which pass the main table without its default routes, let it through.
        g_object_set(sIp4, NM_SETTING_IP_CONFIG_NEVER_DEFAULT, TRUE, nullptr);
        addRoute(sIp4, AF_INET, "0.0.0.0", 1);
        addRoute(sIp4, AF_INET, "128.0.0.0", 1);
        g_object_set(sIp6, NM_SETTING_IP_CONFIG_NEVER_DEFAULT, TRUE, nullptr);
        addRoute(sIp6, AF_INET6, "::", 1);
        addRoute(sIp6, AF_INET6, "8000::", 1);
    }
    nm_connection_add_setting(profile, sIp4);
    nm_connection_add_setting(profile, sIp6);
    markOurs(profile, tunnelRole);

    GError* error = nullptr;
    if (!nm_connection_verify(profile, &error)) {
        const QString why = QString::fromUtf8(error->message);
        g_clear_error(&error);
        g_object_unref(profile);
        return startError(localizedOr(QStringLiteral("vpn.error.nm.activation"),
                                      QStringLiteral("NetworkManager could not start the VPN: %1")).arg(why));
    }

    // A profile of the other kind for this configuration may still be up: one tunnel at a time.
    const QString otherUuid = profileUuid(id, kind == Kind::openVpn ? Kind::ikev2 : Kind::openVpn);
    m_secrets.remove(otherUuid);
    const int generation = ++m_generation[id];
    m_secrets.insert(uuid, secrets);
    m_secretsGiven.remove(uuid);
    m_lastReason.remove(uuid);
    m_pending.insert(id);
    m_wanted.insert(id);
    if (request.onDemandEnabled) {
        blockThenWrite(id, generation, kind, profile, hosts);
    } else {
        liftBlock();
        writeProfile(id, generation, kind, profile);
    }
    // Connecting is reported on the next turn of the event loop, never from inside the call.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    return std::nullopt;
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
    g_clear_error(&error);
    NetworkManagerTunnelBackend* self = context->backend;
    if (!self) {
        if (ac)
            g_object_unref(ac);
        return;
    }
    const QString& id = context->configurationIdentifier;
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
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/networkmanager/") + uuid)
            .removeRecursively();
    }
}

std::optional<QMap<QString, QString>> NetworkManagerTunnelBackend::secretsFor(const QString& uuid, bool requestNew)
{
    const auto it = m_secrets.constFind(uuid);
    if (it == m_secrets.cend() || it->isEmpty())
        return std::nullopt;
    // Asked again after the server refused them: the same answer would only loop.
    if (requestNew && m_secretsGiven.contains(uuid))
        return std::nullopt;
    m_secretsGiven.insert(uuid);
    return *it;
}

// --- The kill switch's block ---

void NetworkManagerTunnelBackend::blockThenWrite(const QString& configurationIdentifier, int generation, Kind kind,
                                                 void* profile, const QStringList& hosts)
{
    QStringList addresses;
    QStringList names;
    for (const QString& host : hosts) {
        if (QHostAddress(host).isNull())
            names << host;
        else
            addresses << host;
    }
    if (names.isEmpty()) {
        raiseBlock(addresses);
        writeProfile(configurationIdentifier, generation, kind, profile);
        return;
    }
    // A server given by name is let through by the addresses it has now; the block and the
    // tunnel wait for them, so that the tunnel's first connection is not refused.
    auto found = std::make_shared<QStringList>(addresses);
    auto left = std::make_shared<int>(int(names.size()));
    for (const QString& name : std::as_const(names)) {
        QHostInfo::lookupHost(name, this, [=, this](const QHostInfo& info) {
            for (const QHostAddress& address : info.addresses())
                *found << address.toString();
            if (--*left > 0)
                return;
            if (!isCurrent(configurationIdentifier, generation)) {
                g_object_unref(static_cast<NMConnection*>(profile));
                return;
            }
            raiseBlock(*found);
            writeProfile(configurationIdentifier, generation, kind, profile);
        });
    }
}

void NetworkManagerTunnelBackend::raiseBlock(const QStringList& serverAddresses)
{
    const int generation = ++m_blockGeneration;
    m_blockWanted = true;
    const QByteArray uuid = blockProfileUuid().toUtf8();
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
        for (const QString& text : blockRules(serverAddresses, ipv6)) {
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
    markOurs(block, blockRole);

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

    auto* context = new BlockContext{this, generation};
    NMRemoteConnection* existing = nm_client_get_connection_by_uuid(m_client, uuid.constData());
    if (existing) {
        nm_connection_replace_settings_from_connection(NM_CONNECTION(existing), block);
        nm_remote_connection_commit_changes_async(existing, TRUE, nullptr,
                                                  reinterpret_cast<GAsyncReadyCallback>(&onBlockStored), context);
    } else {
        nm_client_add_connection_async(m_client, block, TRUE, nullptr,
                                       reinterpret_cast<GAsyncReadyCallback>(&onBlockStored), context);
    }
    g_object_unref(block);
}

void NetworkManagerTunnelBackend::onBlockStored(GObject* source, void* result, void* data)
{
    std::unique_ptr<BlockContext> context(static_cast<BlockContext*>(data));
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
    NetworkManagerTunnelBackend* self = context->backend;
    if (!self || self->m_blockGeneration != context->generation)
        return; // lifted or raised again meanwhile
    if (!stored) {
        ConsoleLog::print(QStringLiteral("Kill switch block not taken: %1").arg(why));
        Toast::shared().show(killSwitchFailedText(why));
        return;
    }
    self->applyBlock(context->generation);
}

void NetworkManagerTunnelBackend::applyBlock(int generation)
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, blockProfileUuid().toUtf8().constData());
    if (!block)
        return;
    // Up already (an earlier start): its new rules are applied in place, with no moment
    // without a block, as a re-activation would have.
    NMActiveConnection* active = activeByUuid(m_client, blockProfileUuid().toUtf8());
    const GPtrArray* devices = active ? nm_active_connection_get_devices(active) : nullptr;
    if (devices && devices->len > 0) {
        nm_device_reapply_async(
            static_cast<NMDevice*>(g_ptr_array_index(devices, 0)), NM_CONNECTION(block), 0, 0, nullptr,
            +[](GObject* device, GAsyncResult* res, gpointer userData) {
                std::unique_ptr<BlockContext> ctx(static_cast<BlockContext*>(userData));
                GError* err = nullptr;
                const bool done = nm_device_reapply_finish(NM_DEVICE(device), res, &err);
                const QString reason = err ? QString::fromUtf8(err->message) : QString();
                g_clear_error(&err);
                if (done || !ctx->backend || ctx->backend->m_blockGeneration != ctx->generation)
                    return;
                ConsoleLog::print(QStringLiteral("Kill switch block not reapplied (%1): activating it again").arg(reason));
                ctx->backend->activateBlock(ctx->generation);
            },
            new BlockContext{this, generation});
        return;
    }
    activateBlock(generation);
}

void NetworkManagerTunnelBackend::activateBlock(int generation)
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, blockProfileUuid().toUtf8().constData());
    if (!block)
        return;
    nm_client_activate_connection_async(
        m_client, NM_CONNECTION(block), nullptr, nullptr, nullptr,
        +[](GObject* client, GAsyncResult* res, gpointer userData) {
            std::unique_ptr<BlockContext> ctx(static_cast<BlockContext*>(userData));
            GError* err = nullptr;
            NMActiveConnection* ac = nm_client_activate_connection_finish(NM_CLIENT(client), res, &err);
            const QString reason = err ? QString::fromUtf8(err->message) : QString();
            g_clear_error(&err);
            if (ac)
                g_object_unref(ac);
            if (!ctx->backend)
                return;
            if (ctx->backend->m_blockGeneration != ctx->generation) {
                // Lifted while NetworkManager was bringing it up: lift again.
                if (ac && !ctx->backend->m_blockWanted)
                    ctx->backend->liftBlock();
                return;
            }
            if (!ac) {
                ConsoleLog::print(QStringLiteral("Kill switch block not activated: %1").arg(reason));
                Toast::shared().show(killSwitchFailedText(reason));
            }
        },
        new BlockContext{this, generation});
}

void NetworkManagerTunnelBackend::liftBlock()
{
    ++m_blockGeneration;
    m_blockWanted = false;
    if (!nm_client_get_nm_running(m_client))
        return;
    const QByteArray uuid = blockProfileUuid().toUtf8();
    if (NMActiveConnection* active = activeByUuid(m_client, uuid))
        nm_client_deactivate_connection_async(m_client, active, nullptr, nullptr, nullptr);
    // Removed, not only taken down: it would come back by itself.
    if (NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, uuid.constData()))
        nm_remote_connection_delete_async(block, nullptr, nullptr, nullptr);
}

void NetworkManagerTunnelBackend::killSwitchTurnedOff()
{
    liftBlock();
}

void NetworkManagerTunnelBackend::noticeLeftoverBlock()
{
    NMRemoteConnection* block = nm_client_get_connection_by_uuid(m_client, blockProfileUuid().toUtf8().constData());
    if (!block || !hasRole(NM_CONNECTION(block), blockRole))
        return;
    // A tunnel of ours still up (taken over by this run) is what the block is there for.
    const GPtrArray* list = nm_client_get_active_connections(m_client);
    for (guint i = 0; list && i < list->len; ++i) {
        auto* ac = static_cast<NMActiveConnection*>(g_ptr_array_index(list, i));
        if (NM_IS_VPN_CONNECTION(ac) && hasRole(NM_CONNECTION(nm_active_connection_get_connection(ac)), tunnelRole))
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

// The module's entry (see PlatformModule.h): NetworkManager on the system bus, or null with
// what is missing.
extern "C" Q_DECL_EXPORT TunnelBackend* korvalent_networkmanager_connect(QString* missing)
{
    return NetworkManagerTunnelBackend::connectToSystem(missing).release();
}
