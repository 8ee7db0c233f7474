// libnm first: GLib's headers use names that Qt's keywords would shadow.
#include <NetworkManager.h>

#include "platform/netext/NetworkManagerTunnelProfile.h"

#include "platform/ConsoleLog.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/NetworkManagerKillSwitch.h"
#include "platform/netext/OpenVpnProfile.h"
#include "platform/secrets/SecretStore.h"
#include "vpn/VpnKeychain.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Fixed: the profiles of every run and every installation of the program are found by it.
const QUuid profileNamespace(QStringLiteral("{5b0a6f2e-4c1d-5e8b-9a7f-3d2c1b0e9f48}"));

// The setting of ours that marks our profiles.
const char roleKey[] = "korvalent.role";

// Function-local static shared by hasPlugin and setPluginDirectories, so a call to
// setPluginDirectories changes where every later hasPlugin call looks for the rest of the process.
// It starts with NetworkManager's two plugin folders under /usr/lib and /etc.
QStringList& pluginDirectories()
{
    static QStringList dirs{QStringLiteral("/usr/lib/NetworkManager/VPN"), QStringLiteral("/etc/NetworkManager/VPN")};
    return dirs;
}

// Plugin name for build's missing-plugin message; any kind other than openVpn is taken as IKEv2.
QString pluginLabel(NetworkManagerTunnelProfile::Kind kind)
{
    return kind == NetworkManagerTunnelProfile::Kind::openVpn ? QStringLiteral("OpenVPN") : QStringLiteral("strongSwan (IKEv2)");
}

// Package named beside pluginLabel in the same message, so the user knows what to install for the
// kind.
QString pluginPackage(NetworkManagerTunnelProfile::Kind kind)
{
    return kind == NetworkManagerTunnelProfile::Kind::openVpn ? QStringLiteral("network-manager-openvpn")
                                                              : QStringLiteral("network-manager-strongswan");
}

// Every refusal of build goes out under connectionFailed; only the text tells the cases apart.
VpnError startError(const QString& text)
{
    return VpnError{VpnError::Code::connectionFailed, text};
}

// Adds one route with no next hop and libnm's default metric (-1). A table of 0 leaves the table
// attribute unset, so the route lands in the main table; any other value sets it. If libnm rejects
// the destination or prefix, no route is added and nothing is reported. The reference from
// nm_ip_route_new is released once the route has been added to the setting.
void addRoute(NMSetting* ip, int family, const char* destination, guint prefix, guint32 table = 0)
{
    if (NMIPRoute* route = nm_ip_route_new(family, destination, prefix, nullptr, -1, nullptr)) {
        if (table)
            nm_ip_route_set_attribute(route, NM_IP_ROUTE_ATTRIBUTE_TABLE, g_variant_new_uint32(table));
        nm_setting_ip_config_add_route(NM_SETTING_IP_CONFIG(ip), route);
        nm_ip_route_unref(route);
    }
}

// One folder per profile, named by its UUID, under the application's writable data location.
// writeBlock fills it and removeFiles deletes it, so both must derive it from the same UUID.
QString filesFolder(const QString& uuid)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/networkmanager/") + uuid;
}

// Writes an inline certificate or key of a profile to a file only the user can read, in a
// folder of ours per profile; returns its path.
std::optional<QString> writeBlock(const QString& uuid, const OpenVpnProfile::Block& block)
{
    // The folder is created first and restricted to its owner before any file goes into it.
    const QString dir = filesFolder(uuid);
    if (!QDir().mkpath(dir))
        return std::nullopt;
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The file is named by the block's data key: the key "ta" gives ta.pem. A later write for the
    // same key in the same folder replaces the earlier file.
    const QString path = dir + QLatin1Char('/') + block.dataKey + QStringLiteral(".pem");
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
    // any earlier file for that key as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // Owner-only permissions are set before any content is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(block.content);
    if (!file.commit())
        return std::nullopt;
    return path;
}

using Server = NetworkManagerTunnelProfile::Server;

// An IKEv2 server as the kill switch lets it out: IKE and its NAT traversal, and ESP itself
// (which has no port).
QList<Server> ikev2Servers(const QString& host)
{
    // build and savedServers both use this, so a saved IKEv2 profile yields the same three entries
    // a start did.
    return {Server{host, IPPROTO_UDP, 500}, Server{host, IPPROTO_UDP, 4500}, Server{host, IPPROTO_ESP, 0}};
}

// One entry per remote, in the profile's order; a remote without tcp set is taken as UDP.
QList<Server> openVpnServers(const QList<OpenVpnProfile::Remote>& remotes)
{
    QList<Server> servers;
    for (const OpenVpnProfile::Remote& remote : remotes)
        servers << Server{remote.host, remote.tcp ? IPPROTO_TCP : IPPROTO_UDP, remote.port};
    return servers;
}

} // namespace

// Rebuilds the server list from a stored profile without parsing it again. IKEv2 needs only the
// "address" item; a missing or empty one gives no servers. For OpenVPN only the three items
// remotesOf reads are copied, so the list comes from the same host:port:proto entries build wrote.
// A profile without a VPN setting gives an empty list.
QList<Server> NetworkManagerTunnelProfile::savedServers(NMConnection* profile, Kind kind)
{
    NMSettingVpn* vpn = nm_connection_get_setting_vpn(profile);
    if (!vpn)
        return {};
    if (kind == Kind::ikev2) {
        const char* address = nm_setting_vpn_get_data_item(vpn, "address");
        return address && *address ? ikev2Servers(QString::fromUtf8(address)) : QList<Server>{};
    }
    QMap<QString, QString> data;
    for (const char* key : {"remote", "port", "proto-tcp"}) {
        if (const char* value = nm_setting_vpn_get_data_item(vpn, key))
            data.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return openVpnServers(OpenVpnProfile::remotesOf(data));
}

// The kind's suffix keeps the two profiles of one configuration apart. An identifier id gives the
// names "id/openvpn" and "id/ikev2", hence two different UUIDs, each one stable across runs.
QString NetworkManagerTunnelProfile::uuid(const QString& configurationIdentifier, Kind kind)
{
    return fixedUuid(configurationIdentifier + (kind == Kind::openVpn ? QStringLiteral("/openvpn") : QStringLiteral("/ikev2")));
}

// A version 5 UUID is a hash of the namespace and the name, so the same name always gives the same
// UUID; it is written without braces.
QString NetworkManagerTunnelProfile::fixedUuid(const QString& name)
{
    return QUuid::createUuidV5(profileNamespace, name).toString(QUuid::WithoutBraces);
}

// Deletes the profile's whole folder, and every block file written into it.
void NetworkManagerTunnelProfile::removeFiles(const QString& uuid)
{
    QDir(filesFolder(uuid)).removeRecursively();
}

// Looks up the effective user, not the real one. A failed lookup or an empty name gives an empty
// string, and build then leaves the profile without a permission.
QString NetworkManagerTunnelProfile::userPermission()
{
    const passwd* user = getpwuid(geteuid());
    if (!user || !user->pw_name || !*user->pw_name)
        return {};
    return QStringLiteral("user:") + QString::fromLocal8Bit(user->pw_name);
}

// The same string names the VPN service in the profile, and hasPlugin matches it against each
// installed plugin's declared service.
QString NetworkManagerTunnelProfile::serviceType(Kind kind)
{
    return kind == Kind::openVpn ? QStringLiteral("org.freedesktop.NetworkManager.openvpn")
                                 : QStringLiteral("org.freedesktop.NetworkManager.strongswan");
}

void NetworkManagerTunnelProfile::setPluginDirectories(const QStringList& directories)
{
    pluginDirectories() = directories;
}

// Reads every readable *.name file in each folder with libnm and compares the service it declares.
// A file libnm cannot parse is skipped, and a missing folder gives no entries. The search stops at
// the first match. Each plugin info object is released whether it matched or not.
bool NetworkManagerTunnelProfile::hasPlugin(const QString& service)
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

// Adds a user setting that holds roleKey = role. The connection takes ownership of the setting.
// Adding it replaces any user setting already present, so a profile carries one role at a time.
void NetworkManagerTunnelProfile::markOurs(NMConnection* profile, const char* role)
{
    NMSetting* user = nm_setting_user_new();
    nm_setting_user_set_data(NM_SETTING_USER(user), roleKey, role, nullptr);
    nm_connection_add_setting(profile, user);
}

// False for a null profile, for one with no user setting, and for one whose role item is absent or
// different. qstrcmp treats a null pointer as unequal to a non-null role.
bool NetworkManagerTunnelProfile::hasRole(NMConnection* profile, const char* role)
{
    NMSettingUser* user = profile ? NM_SETTING_USER(nm_connection_get_setting_by_name(profile, NM_SETTING_USER_SETTING_NAME))
                                  : nullptr;
    return user && qstrcmp(nm_setting_user_get_data(user, roleKey), role) == 0;
}

// Walks the client's list of active connections and compares each one's UUID byte for byte. The
// returned object comes from that list and no reference is taken on it. Null when nothing matches
// or the list is missing.
NMActiveConnection* NetworkManagerTunnelProfile::activeByUuid(NMClient* client, const QByteArray& uuid)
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

void NetworkManagerTunnelProfile::routeForKillSwitch(NMConnection* profile)
{
    const guint32 tunnelTable = NetworkManagerKillSwitch::tunnelTable;
    // Both families are routed, also for a profile that left one to NetworkManager's defaults.
    if (!nm_connection_get_setting_ip4_config(profile)) {
        NMSetting* ip4 = nm_setting_ip4_config_new();
        g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
        nm_connection_add_setting(profile, ip4);
    }
    if (!nm_connection_get_setting_ip6_config(profile)) {
        NMSetting* ip6 = nm_setting_ip6_config_new();
        g_object_set(ip6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_AUTO, nullptr);
        nm_connection_add_setting(profile, ip6);
    }
    // After its old routes are cleared, each family present gets four routes: both halves in table
    // 0 (the main table) and both in NetworkManagerKillSwitch::tunnelTable.
    for (NMSettingIPConfig* ip : {nm_connection_get_setting_ip4_config(profile), nm_connection_get_setting_ip6_config(profile)}) {
        if (!ip)
            continue;
        const bool ipv6 = NM_IS_SETTING_IP6_CONFIG(ip);
        nm_setting_ip_config_clear_routes(ip);
        g_object_set(ip, NM_SETTING_IP_CONFIG_NEVER_DEFAULT, TRUE, nullptr);
        for (const guint32 table : {guint32(0), tunnelTable}) {
            addRoute(NM_SETTING(ip), ipv6 ? AF_INET6 : AF_INET, ipv6 ? "::" : "0.0.0.0", 1, table);
            addRoute(NM_SETTING(ip), ipv6 ? AF_INET6 : AF_INET, ipv6 ? "8000::" : "128.0.0.0", 1, table);
        }
    }
}

// Changes only the families whose IP setting is present, which is why build adds both IP settings
// before calling it.
void NetworkManagerTunnelProfile::resolveThroughTunnel(NMConnection* profile)
{
    for (NMSettingIPConfig* ip : {nm_connection_get_setting_ip4_config(profile), nm_connection_get_setting_ip6_config(profile)}) {
        if (!ip)
            continue;
        g_object_set(ip, NM_SETTING_IP_CONFIG_DNS_PRIORITY, tunnelDnsPriority, nullptr);
        nm_setting_ip_config_add_dns_search(ip, "~."); // kept once: a domain already there is not added again
    }
}

// A profile without a VPN setting gives none. No "password-flags" item means build wrote no
// password, so an empty map is enough to activate it. IKEv2 reads the password item from the
// secret store again on each call and gives none unless the item is found. For OpenVPN the stored
// "username" item is returned under "password"; none if it is absent or empty.
std::optional<QMap<QString, QString>> NetworkManagerTunnelProfile::savedSecrets(NMConnection* profile, Kind kind)
{
    NMSettingVpn* vpn = nm_connection_get_setting_vpn(profile);
    if (!vpn)
        return std::nullopt;
    QMap<QString, QString> secrets;
    if (!nm_setting_vpn_get_data_item(vpn, "password-flags"))
        return secrets; // no password: certificates only
    if (kind == Kind::ikev2) {
        const SecretStore::Result secret = SecretStore::shared().read(VpnKeychain::query(VpnKeychain::passwordKey).key);
        if (secret.status != SecretStore::Status::Found)
            return std::nullopt;
        secrets.insert(QStringLiteral("password"), QString::fromUtf8(secret.value));
        return secrets;
    }
    const char* user = nm_setting_vpn_get_data_item(vpn, "username");
    if (!user || !*user)
        return std::nullopt;
    secrets.insert(QStringLiteral("password"), QString::fromUtf8(user));
    return secrets;
}

// Checks come in this order: the protocol's own input (keyring password or OpenVPN profile), then
// the plugin, then the certificate files. A bad profile is therefore reported before a missing
// plugin, and no file is written when either check fails. Only after that is the NMConnection
// made. From then on the only error path is verification, which releases the connection before
// returning.
std::variant<NetworkManagerTunnelProfile::Built, VpnError>
NetworkManagerTunnelProfile::build(const TunnelStartRequest& request, int activationTimeoutSeconds)
{
    Kind kind = Kind::openVpn;
    QMap<QString, QString> data;
    QMap<QString, QString> secrets;
    QString userName;
    QList<OpenVpnProfile::Block> blocks;
    QList<Server> servers;
    if (const auto* ikev2 = std::get_if<IKEv2Protocol>(&request.protocol)) {
        kind = Kind::ikev2;
        if (ikev2->serverAddress.isEmpty())
            return startError(localizedOr(QStringLiteral("vpn.error.configuration.invalid"),
                                          QStringLiteral("The VPN configuration is missing or cannot be read.")));
        // The password of the IKEv2 configuration is the secret store item it refers to. Read
        // first: a keyring locked since the session began is unlocked by the read (the
        // desktop's prompt), and until then its items cannot be named.
        SecretStore& store = SecretStore::shared();
        const SecretStore::Result secret = store.read(VpnKeychain::query(VpnKeychain::passwordKey).key);
        const SecretStore::Result ref = store.persistentReference(VpnKeychain::query(VpnKeychain::passwordKey).key);
        // Refused unless the configuration names a reference, the store finds both the item and
        // its persistent reference, and that reference equals the configuration's. Only then is
        // the password just read handed on.
        if (ikev2->passwordReference.isEmpty() || ref.status != SecretStore::Status::Found
            || ref.value != ikev2->passwordReference || secret.status != SecretStore::Status::Found)
            return startError(localizedOr(QStringLiteral("vpn.error.nm.password"),
                                          QStringLiteral("The VPN password could not be read from the keyring.")));
        // strongSwan plugin items. All of them are fixed except the address, the user and the
        // optional remote identity.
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
        servers = ikev2Servers(ikev2->serverAddress);
    } else {
        // A refusal from TunnelBackend::stillPassRefusal ends the start before the profile is
        // looked at.
        if (auto refusal = TunnelBackend::stillPassRefusal(request))
            return *refusal;
        const QVariant cert = request.options.value(QStringLiteral("cert"));
        // The OpenVPN profile arrives as raw bytes under the "cert" option; a value of any other
        // type, or no option at all, counts as no profile.
        if (cert.typeId() != QMetaType::QByteArray)
            return startError(localizedOr(QStringLiteral("vpn.error.openvpn.profile.missing"),
                                          QStringLiteral("The server sent no OpenVPN profile.")));
        const auto parsed = OpenVpnProfile::parse(cert.toByteArray());
        if (const auto* error = std::get_if<OpenVpnProfile::Error>(&parsed)) {
            // The log gets the line and the reason; the user's message gets only the directive.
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
        servers = openVpnServers(profile.remotes);
        // Only a profile with auth-user-pass takes the login from the request options. The
        // password travels in secrets, and the user name goes into both the data items and the VPN
        // setting.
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

    const QString id = uuid(request.configurationIdentifier, kind);
    // Each inline block goes to a file under the profile's UUID, and its data item then holds the
    // path: the key "ca" ends up as ca = <folder>/ca.pem. Without this step the data would have no
    // value for the key, because parse keeps the content only in the block list.
    for (const OpenVpnProfile::Block& block : std::as_const(blocks)) {
        const std::optional<QString> path = writeBlock(id, block);
        if (!path)
            return startError(localizedOr(QStringLiteral("vpn.error.openvpn.files"),
                                          QStringLiteral("The OpenVPN certificates could not be saved.")));
        data.insert(block.dataKey, *path);
    }

    // Once build returns this reference in Built, the caller owns it.
    NMConnection* profile = nm_simple_connection_new();
    NMSetting* sConnection = nm_setting_connection_new();
    const QByteArray title = (kind == Kind::openVpn ? QStringLiteral("Korvalent (OpenVPN)") : QStringLiteral("Korvalent (IKEv2)")).toUtf8();
    // Autoconnect is off, so NetworkManager starts the profile only when asked.
    g_object_set(sConnection, NM_SETTING_CONNECTION_ID, title.constData(), NM_SETTING_CONNECTION_UUID,
                 id.toUtf8().constData(), NM_SETTING_CONNECTION_TYPE, NM_SETTING_VPN_SETTING_NAME,
                 NM_SETTING_CONNECTION_AUTOCONNECT, FALSE, nullptr);
    // The current user's only: other local accounts neither read it (the login, the server,
    // the certificate files) nor start it. Root passes NetworkManager's check in any case.
    const QString permission = userPermission();
    // An empty permission is only logged. Otherwise section(':', 1) takes the name back out of
    // "user:NAME".
    if (permission.isEmpty())
        ConsoleLog::print(QStringLiteral("VPN profile left without a user permission: this user has no name"));
    else
        nm_setting_connection_add_permission(NM_SETTING_CONNECTION(sConnection), "user",
                                             permission.section(QLatin1Char(':'), 1).toLocal8Bit().constData(), nullptr);
    nm_connection_add_setting(profile, sConnection);
    NMSetting* sVpn = nm_setting_vpn_new();
    // The activation timeout is passed through in seconds; the profile is marked persistent
    // exactly when on-demand is on.
    g_object_set(sVpn, NM_SETTING_VPN_SERVICE_TYPE, service.toUtf8().constData(), NM_SETTING_VPN_TIMEOUT,
                 guint(activationTimeoutSeconds), NM_SETTING_VPN_PERSISTENT, gboolean(request.onDemandEnabled), nullptr);
    if (!userName.isEmpty())
        g_object_set(sVpn, NM_SETTING_VPN_USER_NAME, userName.toUtf8().constData(), nullptr);
    // Every collected item is copied into the VPN setting, block file paths included; the secrets
    // are not among them.
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        nm_setting_vpn_add_data_item(NM_SETTING_VPN(sVpn), it.key().toUtf8().constData(), it.value().toUtf8().constData());
    nm_connection_add_setting(profile, sVpn);
    // Both IP settings exist before resolveThroughTunnel runs, because it skips any family without
    // one; routeForKillSwitch then finds them too.
    NMSetting* sIp4 = nm_setting_ip4_config_new();
    g_object_set(sIp4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
    NMSetting* sIp6 = nm_setting_ip6_config_new();
    g_object_set(sIp6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_AUTO, nullptr);
    nm_connection_add_setting(profile, sIp4);
    nm_connection_add_setting(profile, sIp6);
    resolveThroughTunnel(profile);
    if (request.onDemandEnabled)
        routeForKillSwitch(profile);
    // Marked last as a tunnel of ours, so hasRole can tell it apart from the user's profiles and
    // from the kill switch's block.
    markOurs(profile, tunnelRole);

    GError* error = nullptr;
    // libnm checks the finished profile. Its message is passed on to the user, and both the
    // profile and the error are freed before returning.
    if (!nm_connection_verify(profile, &error)) {
        const QString why = QString::fromUtf8(error->message);
        g_clear_error(&error);
        g_object_unref(profile);
        return startError(localizedOr(QStringLiteral("vpn.error.nm.activation"),
                                      QStringLiteral("NetworkManager could not start the VPN: %1")).arg(why));
    }
    // The gateway recorded is the item as build wrote it: the IKEv2 address, or the OpenVPN remote
    // list such as "host:1194:udp".
    const QString key = gatewayKey(kind);
    return Built{profile, kind, secrets, servers, key, data.value(key)};
}

QString NetworkManagerTunnelProfile::pinServers(NMConnection* profile, Kind kind, const QMap<QString, QStringList>& addresses)
{
    NMSettingVpn* vpn = nm_connection_get_setting_vpn(profile);
    if (!vpn)
        return {};
    const QByteArray key = gatewayKey(kind).toUtf8();
    const QString gateway = QString::fromUtf8(nm_setting_vpn_get_data_item(vpn, key.constData()));
    QString pinned;
    if (kind == Kind::ikev2) {
        const QStringList found = addresses.value(gateway);
        if (found.isEmpty())
            return gateway;
        if (!nm_setting_vpn_get_data_item(vpn, "remote-identity"))
            nm_setting_vpn_add_data_item(vpn, "remote-identity", gateway.toUtf8().constData());
        pinned = found.first();
    } else {
        // Each name's addresses in turn, with its remote's port and protocol.
        QMap<QString, QString> data;
        for (const char* item : {"remote", "port", "proto-tcp"})
            data.insert(QString::fromLatin1(item), QString::fromUtf8(nm_setting_vpn_get_data_item(vpn, item)));
        QList<OpenVpnProfile::Remote> remotes;
        for (const OpenVpnProfile::Remote& remote : OpenVpnProfile::remotesOf(data)) {
            const QStringList found = addresses.value(remote.host);
            if (found.isEmpty())
                remotes << remote;
            for (const QString& address : found)
                remotes << OpenVpnProfile::Remote{address, remote.port, remote.tcp};
        }
        pinned = OpenVpnProfile::remoteList(remotes);
    }
    nm_setting_vpn_add_data_item(vpn, key.constData(), pinned.toUtf8().constData());
    return pinned;
}

// build and pinServers both read and write the gateway through this one item name per kind.
QString NetworkManagerTunnelProfile::gatewayKey(Kind kind)
{
    return kind == Kind::ikev2 ? QStringLiteral("address") : QStringLiteral("remote");
}
