#include <gio/gio.h>
#include <NetworkManager.h>

#include "platform/ConsoleLog.h"
#include "platform/NotificationCenter.h"
#include "platform/netext/NetworkManagerTunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnManager.h"
#include "platform/secrets/SecretStore.h"
#include "state/Toast.h"
#include "support/LocalDnsServer.h"
#include "support/MockNetworkManager.h"
#include "vpn/VpnKeychain.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// The NetworkManager backend against a fake NetworkManager on a private bus: our profiles
// written and activated for each tunnel kind, NetworkManager's states mapped onto the
// statuses, secrets handed out by our agent only, and every failure ending the attempt with
// a message.
Q_DECLARE_METATYPE(VpnStatus)
Q_DECLARE_METATYPE(NetworkManagerTunnelBackend::Kind)
using Server = NetworkManagerTunnelProfile::Server;

class tst_NetworkManagerBackend : public QObject
{
    Q_OBJECT

    static constexpr const char* password = "p4ss-w0rd@example.test";

    MockNetworkManager* m_nm = nullptr;
    QTemporaryDir m_plugins;
    NetworkManagerTunnelBackend* m_backend = nullptr;
    std::unique_ptr<TunnelProviderManager> m_manager;
    QStringList m_printed;

    QString id() const { return m_manager->identifier(); }
    VpnStatus status() const { return m_manager->connection().status(); }

    static QByteArray profileText(const QByteArray& extra = {})
    {
        return "client\ndev tun\nproto udp\nremote 10.77.0.2 1195\nauth-user-pass\nremote-cert-tls server\n" + extra
            + "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n";
    }
    static TunnelStartRequest openVpnRequest(const QString& id, const QByteArray& profile = profileText())
    {
        TunnelStartRequest r;
        r.configurationIdentifier = id;
        r.protocol = TunnelProviderProtocol{};
        r.options = {{"username", "user@example.test"}, {"password", password}, {"cert", profile},
                     {"groupIdentifier", "group.com.quilmex.Korvalent"}};
        return r;
    }

    // The profile object path of a UUID in the fake, or empty.
    QString profilePath(const QString& uuid)
    {
        GVariant* reply = m_nm->call("org.freedesktop.NetworkManager.Settings", "GetConnectionByUuid",
                                     g_variant_new("(s)", uuid.toUtf8().constData()), nullptr,
                                     "/org/freedesktop/NetworkManager/Settings");
        if (!reply)
            return {};
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        const QString result = QString::fromUtf8(path);
        g_variant_unref(reply);
        return result;
    }
    // A profile's settings as text, "setting.key=value" per item (vpn data flattened).
    QStringList profileSettings(const QString& path)
    {
        GVariant* reply = m_nm->call("org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", nullptr,
                                     nullptr, path.toUtf8().constData());
        if (!reply)
            return {};
        gchar* text = g_variant_print(reply, FALSE);
        const QStringList all{QString::fromUtf8(text)};
        g_free(text);
        g_variant_unref(reply);
        return all;
    }
    // A property of an active connection of the fake; null when it has none.
    GVariant* activeProperty(const char* path, const char* name)
    {
        GVariant* reply = m_nm->call("org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.freedesktop.NetworkManager.Connection.Active", name),
                                     nullptr, path);
        if (!reply)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    // The paths of the fake's active connections.
    QStringList activePaths()
    {
        QStringList paths;
        GVariant* reply = m_nm->call("org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.freedesktop.NetworkManager", "ActiveConnections"));
        if (!reply)
            return paths;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        for (gsize i = 0; i < g_variant_n_children(value); ++i) {
            const gchar* p = nullptr;
            g_variant_get_child(value, i, "&o", &p);
            paths << QString::fromUtf8(p);
        }
        g_variant_unref(value);
        g_variant_unref(reply);
        return paths;
    }
    // The active connection path of our tunnel (the latest VPN), or empty.
    QString activePath()
    {
        const QStringList paths = activePaths();
        for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
            GVariant* vpn = activeProperty(it->toUtf8().constData(), "Vpn");
            const bool isVpn = vpn && g_variant_get_boolean(vpn);
            if (vpn)
                g_variant_unref(vpn);
            if (isVpn)
                return *it;
        }
        return {};
    }
    void setState(const QString& path, uint active, uint vpn, uint reason = 0)
    {
        QString error;
        GVariant* r = m_nm->callMock("SetVpnState", g_variant_new("(suuu)", path.toUtf8().constData(), active, vpn, reason), &error);
        QVERIFY2(r, qPrintable(error));
        g_variant_unref(r);
    }
    QPair<QString, QMap<QString, QString>> secretsReply()
    {
        GVariant* r = m_nm->callMock("SecretsReply", nullptr);
        if (!r)
            return {};
        const gchar* status = nullptr;
        GVariantIter* it = nullptr;
        g_variant_get(r, "(&sa{ss})", &status, &it);
        QPair<QString, QMap<QString, QString>> result{QString::fromUtf8(status), {}};
        const gchar* k = nullptr;
        const gchar* v = nullptr;
        while (g_variant_iter_next(it, "{&s&s}", &k, &v))
            result.second.insert(QString::fromUtf8(k), QString::fromUtf8(v));
        g_variant_iter_free(it);
        g_variant_unref(r);
        return result;
    }
    void requestSecrets(const QString& profile, uint flags)
    {
        GVariant* r = m_nm->callMock("RequestSecrets", g_variant_new("(su)", profile.toUtf8().constData(), flags));
        QVERIFY(r);
        g_variant_unref(r);
    }
    // Brings an OpenVPN tunnel of ours to connected.
    void connectOpenVpn()
    {
        QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        QTRY_COMPARE(status(), VpnStatus::connecting);
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 2, 5);
        QTRY_COMPARE(status(), VpnStatus::connected);
    }
    static TunnelStartRequest killSwitchRequest(const QString& id)
    {
        TunnelStartRequest r = openVpnRequest(id);
        r.onDemandEnabled = true;
        return r;
    }
    // UUIDs of the active connections of the fake.
    QStringList activeUuids()
    {
        QStringList uuids;
        for (const QString& path : activePaths()) {
            if (GVariant* uuid = activeProperty(path.toUtf8().constData(), "Uuid")) {
                uuids << QString::fromUtf8(g_variant_get_string(uuid, nullptr));
                g_variant_unref(uuid);
            }
        }
        return uuids;
    }
    bool blockIsUp()
    {
        const QString uuid = NetworkManagerTunnelBackend::blockProfileUuid();
        return !profilePath(uuid).isEmpty() && activeUuids().contains(uuid);
    }
    // An OpenVPN block (UDP 1195 to 10.77.0.2), its tunnel gone.
    void blockWithItsTunnelGone()
    {
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(id())));
        QTRY_VERIFY(blockIsUp());
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 4, 6, 10);
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QCOMPARE(blockServerRules(), QStringList{"priority 30950 to 10.77.0.2 ipproto 17 dport 1195 table 254"});
    }
    bool blockIsGone()
    {
        const QString uuid = NetworkManagerTunnelBackend::blockProfileUuid();
        return profilePath(uuid).isEmpty() && !activeUuids().contains(uuid);
    }
    // The block's rules for the servers, as NetworkManager writes rules, sorted.
    QStringList blockServerRules()
    {
        QStringList rules;
        GVariant* reply = m_nm->call("org.freedesktop.NetworkManager.Settings.Connection", "GetSettings", nullptr, nullptr,
                                     profilePath(NetworkManagerTunnelBackend::blockProfileUuid()).toUtf8().constData());
        if (!reply)
            return rules;
        GVariant* settings = g_variant_get_child_value(reply, 0);
        NMConnection* block = nm_simple_connection_new_from_dbus(settings, nullptr);
        g_variant_unref(settings);
        g_variant_unref(reply);
        if (!block)
            return rules;
        for (NMSettingIPConfig* ip : {nm_connection_get_setting_ip4_config(block), nm_connection_get_setting_ip6_config(block)}) {
            for (guint i = 0; ip && i < nm_setting_ip_config_get_num_routing_rules(ip); ++i) {
                char* text = nm_ip_routing_rule_to_string(nm_setting_ip_config_get_routing_rule(ip, i),
                                                          NM_IP_ROUTING_RULE_AS_STRING_FLAGS_NONE, nullptr, nullptr);
                if (text && QByteArray(text).startsWith("priority 30950 "))
                    rules << QString::fromUtf8(text);
                g_free(text);
            }
        }
        g_object_unref(block);
        rules.sort();
        return rules;
    }
    // Saves a tunnel profile of ours for a configuration as an earlier run left it.
    void addSavedProfile(const QString& configuration, NetworkManagerTunnelBackend::Kind kind, const QString& data)
    {
        const QString text = QStringLiteral(
            "{'connection': {'id': <'Korvalent'>, 'uuid': <'%1'>, 'type': <'vpn'>, 'autoconnect': <false>},"
            " 'vpn': {'service-type': <'%2'>, 'data': <{%3}>}, 'ipv4': {'method': <'auto'>},"
            " 'user': {'data': <{'korvalent.role': 'tunnel'}>}}")
                                 .arg(NetworkManagerTunnelBackend::profileUuid(configuration, kind),
                                      NetworkManagerTunnelBackend::serviceType(kind), data);
        GVariant* settings = g_variant_new_parsed(text.toUtf8().constData());
        QVERIFY2(settings, qPrintable(text));
        GVariant* r = m_nm->call("org.freedesktop.NetworkManager.Settings", "AddConnection",
                                 g_variant_new_tuple(&settings, 1), nullptr, "/org/freedesktop/NetworkManager/Settings");
        QVERIFY(r);
        g_variant_unref(r);
    }
    void addUserProfile(const char* uuid)
    {
        GVariant* settings = g_variant_new_parsed(
            "{'connection': {'id': <'Korvalent (OpenVPN)'>, 'uuid': <%s>, 'type': <'vpn'>},"
            " 'vpn': {'service-type': <'org.freedesktop.NetworkManager.openvpn'>, 'data': <{'remote': 'user.example.test'}>}}",
            uuid);
        GVariant* r = m_nm->call("org.freedesktop.NetworkManager.Settings", "AddConnection",
                                 g_variant_new_tuple(&settings, 1), nullptr, "/org/freedesktop/NetworkManager/Settings");
        QVERIFY(r);
        g_variant_unref(r);
    }

    // A backend on the fake NetworkManager as the program makes it, shared like the program's.
    void connectBackend()
    {
        QString missing;
        auto backend = NetworkManagerTunnelBackend::connectToSystem(&missing);
        QVERIFY2(backend, qPrintable(missing));
        m_backend = backend.get();
        TunnelBackend::setShared(std::move(backend));
        m_manager = std::make_unique<TunnelProviderManager>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString why = MockNetworkManager::unavailableReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("NetworkManager backend tests need a fake NetworkManager: ") + why));
        m_nm = new MockNetworkManager;
        QString error;
        QVERIFY2(m_nm->startBus(&error), qPrintable(error));
        QVERIFY2(m_nm->startNetworkManager(&error), qPrintable(error));
        QFile name(m_plugins.filePath("nm-openvpn-service.name"));
        QVERIFY(name.open(QIODevice::WriteOnly));
        name.write("[VPN Connection]\nname=openvpn\nservice=org.freedesktop.NetworkManager.openvpn\n"
                   "program=/bin/false\nsupports-multiple-connections=true\n");
        name.close();
        QFile sw(m_plugins.filePath("nm-strongswan-service.name"));
        QVERIFY(sw.open(QIODevice::WriteOnly));
        sw.write("[VPN Connection]\nname=strongswan\nservice=org.freedesktop.NetworkManager.strongswan\n"
                 "program=/bin/false\n");
        sw.close();
        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
    }

    void init()
    {
        if (!m_nm)
            QSKIP("no fake NetworkManager");
        if (!m_nm->isNetworkManagerRunning()) {
            // A case that stopped it failed before starting it again.
            QString error;
            QVERIFY2(m_nm->startNetworkManager(&error), qPrintable(error));
        }
        NetworkManagerTunnelBackend::setPluginDirectories({m_plugins.path()});
        connectBackend();
        if (QTest::currentTestFailed())
            return;
        auto* store = new InMemorySecretStore;
        SecretStore::setShared(std::unique_ptr<SecretStore>(store));
        m_printed.clear();
    }

    void cleanup()
    {
        // A case that ends with its tunnel or the kill switch's block up would leave them to
        // the next: stopped here.
        if (m_backend && m_manager && m_nm->isNetworkManagerRunning()) {
            m_backend->stopTunnel(id());
            QTRY_VERIFY(activePath().isEmpty());
            QTRY_VERIFY(blockIsGone());
        }
        // No password in any line printed during the case.
        for (const QString& line : std::as_const(m_printed))
            QVERIFY2(!line.contains(QLatin1String(password)), qPrintable(line));
        m_manager.reset();
        m_backend = nullptr;
        TunnelBackend::setShared(nullptr);
    }

    void cleanupTestCase() { delete m_nm; }

    void stateMapping_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("vpn");
        QTest::addColumn<VpnStatus>("status");
        // NetworkManager: active 1 activating, 2 activated, 3 deactivating, 4 deactivated;
        // VPN 1 prepare, 2 need-auth, 3 connect, 4 ip-config-get, 5 activated, 6 failed, 7 disconnected.
        QTest::newRow("activating, prepare") << 1 << 1 << VpnStatus::connecting;
        QTest::newRow("activating, need auth") << 1 << 2 << VpnStatus::connecting;
        QTest::newRow("activating, connect") << 1 << 3 << VpnStatus::connecting;
        QTest::newRow("activating, ip config") << 1 << 4 << VpnStatus::connecting;
        QTest::newRow("activated before the tunnel has addresses") << 2 << 4 << VpnStatus::connecting;
        QTest::newRow("activated, vpn activated") << 2 << 5 << VpnStatus::connected;
        QTest::newRow("activating, vpn failed") << 1 << 6 << VpnStatus::disconnected;
        QTest::newRow("activated, vpn disconnected") << 2 << 7 << VpnStatus::disconnected;
        QTest::newRow("deactivating") << 3 << 5 << VpnStatus::disconnecting;
        QTest::newRow("deactivated") << 4 << 5 << VpnStatus::disconnected;
        QTest::newRow("not a VPN: activating") << 1 << 0 << VpnStatus::connecting;
        QTest::newRow("not a VPN: activated") << 2 << 0 << VpnStatus::connected;
        QTest::newRow("unknown") << 0 << 0 << VpnStatus::disconnected;
    }
    void stateMapping()
    {
        QFETCH(int, active);
        QFETCH(int, vpn);
        QFETCH(VpnStatus, status);
        QCOMPARE(NetworkManagerTunnelBackend::statusFor(active, vpn), status);
    }

    void profileUuidsAreFixedAndOurs()
    {
        using K = NetworkManagerTunnelBackend::Kind;
        const QString a = NetworkManagerTunnelBackend::profileUuid("personal-vpn", K::ikev2);
        QCOMPARE(NetworkManagerTunnelBackend::profileUuid("personal-vpn", K::ikev2), a);
        QVERIFY(a != NetworkManagerTunnelBackend::profileUuid("personal-vpn", K::openVpn));
        QVERIFY(a != NetworkManagerTunnelBackend::profileUuid("tunnel-x", K::ikev2));
        QVERIFY(!QUuid::fromString(a).isNull());
    }

    void openVpnConnectsAndDisconnects()
    {
        QList<VpnStatus> seen;
        const QMetaObject::Connection observer = NotificationCenter::defaultCenter().observe(
            Notifications::vpnStatusDidChange, this, [&](const Notification& n) {
            if (n.object == &m_manager->connection())
                seen << m_manager->connection().status();
        });
        const auto stopObserving = qScopeGuard([&] { QObject::disconnect(observer); });
        connectOpenVpn();

        // Our profile: found by our UUID, the plugin's keys, the password owned by the agent.
        const QString uuid = NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn);
        const QString path = profilePath(uuid);
        QVERIFY(!path.isEmpty());
        const QString settings = profileSettings(path).join(' ');
        QVERIFY2(settings.contains("'connection-type': 'password'"), qPrintable(settings));
        QVERIFY(settings.contains("'remote': '10.77.0.2:1195:udp'"));
        QVERIFY(settings.contains("'password-flags': '1'"));
        QVERIFY(settings.contains("'username': 'user@example.test'"));
        QVERIFY(settings.contains("'ca': '/"));
        QVERIFY2(!settings.contains(password), "the password is in the profile");

        // NetworkManager asks for secrets: our agent answers once; asked again for new ones
        // (the server refused them), it has nothing.
        requestSecrets(path, 0);
        QTRY_COMPARE(secretsReply().first, QString("ok"));
        QCOMPARE(secretsReply().second.value("password"), QString(password));
        requestSecrets(path, 2 /* request new */);
        QTRY_VERIFY(secretsReply().first.startsWith("error:"));

        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QCOMPARE(seen, (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected, VpnStatus::disconnecting,
                                         VpnStatus::disconnected}));
        // After the attempt, nobody gets the password.
        requestSecrets(path, 0);
        QTRY_VERIFY(secretsReply().first.startsWith("error:"));
    }

    // Also with the keyring locked since the desktop session began: reading the password
    // unlocks it (through the desktop's prompt), and only then can the item be named.
    void ikev2UsesTheKeyringPassword_data()
    {
        QTest::addColumn<bool>("lockedAtStart");
        QTest::newRow("keyring unlocked") << false;
        QTest::newRow("keyring locked since the session began") << true;
    }
    void ikev2UsesTheKeyringPassword()
    {
        QFETCH(bool, lockedAtStart);
        class LockedUntilRead : public InMemorySecretStore
        {
        public:
            bool locked = false;
            Result read(const QString& key) override
            {
                locked = false;
                return InMemorySecretStore::read(key);
            }
            Result persistentReference(const QString& key) override
            {
                return locked ? Result{Status::Unavailable, {}} : InMemorySecretStore::persistentReference(key);
            }
        };
        auto* store = new LockedUntilRead;
        SecretStore::setShared(std::unique_ptr<SecretStore>(store));
        VpnKeychain keychain;
        keychain.save(password, VpnKeychain::passwordKey);
        TunnelStartRequest r;
        r.configurationIdentifier = id();
        IKEv2Protocol p;
        p.serverAddress = "vpn.example.test";
        p.remoteIdentifier = "vpn.example.test";
        p.username = "user@example.test";
        p.passwordReference = *keychain.getPasswordReference(VpnKeychain::passwordKey);
        r.protocol = p;
        store->locked = lockedAtStart;
        QVERIFY(!m_backend->startTunnel(r));
        QTRY_VERIFY(!activePath().isEmpty());
        const QString path = profilePath(NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::ikev2));
        const QString settings = profileSettings(path).join(' ');
        for (const char* item : {"'address': 'vpn.example.test'", "'method': 'eap'", "'user': 'user@example.test'",
                                 "'virtual': 'yes'", "'remote-identity': 'vpn.example.test'", "'password-flags': '1'",
                                 "'org.freedesktop.NetworkManager.strongswan'"})
            QVERIFY2(settings.contains(item), item);
        QVERIFY(!settings.contains(password));
        requestSecrets(path, 0);
        QTRY_COMPARE(secretsReply().first, QString("ok"));
        QCOMPARE(secretsReply().second.value("password"), QString(password));
        setState(activePath(), 2, 5);
        QTRY_COMPARE(status(), VpnStatus::connected);
        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);
    }

    // A tunnel profile is the current user's: NetworkManager shows it to no other local account
    // and lets none of them start it.
    void tunnelProfilesBelongToTheUser()
    {
        const passwd* user = getpwuid(geteuid());
        QVERIFY(user);
        connectOpenVpn();
        const QString path = profilePath(NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn));
        const QString settings = profileSettings(path).join(' ');
        const QString permission = QStringLiteral("'permissions': <['user:%1:']>").arg(QString::fromLocal8Bit(user->pw_name));
        QVERIFY2(settings.contains(permission), qPrintable(settings));
    }

    // The agent answers a request only for the profile of the running attempt as we wrote it:
    // our UUID on a profile edited to name another server or plugin gets nothing.
    void secretsOnlyForTheServerWeSet_data()
    {
        QTest::addColumn<bool>("ikev2");
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<bool>("answered");
        QTest::newRow("OpenVPN as written") << false << QVariantMap() << true;
        QTest::newRow("OpenVPN, another server") << false << QVariantMap{{"remote", "10.66.0.1:1195:udp"}} << false;
        QTest::newRow("OpenVPN, a second server added")
            << false << QVariantMap{{"remote", "10.77.0.2:1195:udp, 10.66.0.1:1195:udp"}} << false;
        QTest::newRow("OpenVPN, server removed") << false << QVariantMap{{"remote", ""}} << false;
        QTest::newRow("another plugin")
            << false << QVariantMap{{"service-type", "org.freedesktop.NetworkManager.strongswan"}} << false;
        QTest::newRow("IKEv2 as written") << true << QVariantMap() << true;
        QTest::newRow("IKEv2, another server") << true << QVariantMap{{"address", "evil.example.test"}} << false;
    }
    void secretsOnlyForTheServerWeSet()
    {
        QFETCH(bool, ikev2);
        QFETCH(QVariantMap, changes);
        QFETCH(bool, answered);
        if (ikev2) {
            VpnKeychain keychain;
            keychain.save(password, VpnKeychain::passwordKey);
            TunnelStartRequest r;
            r.configurationIdentifier = id();
            IKEv2Protocol p;
            p.serverAddress = "vpn.example.test";
            p.username = "user@example.test";
            p.passwordReference = *keychain.getPasswordReference(VpnKeychain::passwordKey);
            r.protocol = p;
            QVERIFY(!m_backend->startTunnel(r));
        } else {
            QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        }
        QTRY_VERIFY(!activePath().isEmpty());
        const auto kind = ikev2 ? NetworkManagerTunnelBackend::Kind::ikev2 : NetworkManagerTunnelBackend::Kind::openVpn;
        const QString path = profilePath(NetworkManagerTunnelBackend::profileUuid(id(), kind));

        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("a{ss}"));
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            g_variant_builder_add(&items, "{ss}", it.key().toUtf8().constData(), it.value().toString().toUtf8().constData());
        GVariant* r = m_nm->callMock("RequestSecretsChanged",
                                     g_variant_new("(su@a{ss})", path.toUtf8().constData(), 0u, g_variant_builder_end(&items)));
        QVERIFY(r);
        g_variant_unref(r);
        if (answered) {
            QTRY_COMPARE(secretsReply().first, QString("ok"));
            QCOMPARE(secretsReply().second.value("password"), QString(password));
        } else {
            QTRY_VERIFY(secretsReply().first.startsWith("error:"));
            // Refused: the profile as we wrote it is still answered.
            requestSecrets(path, 0);
            QTRY_COMPARE(secretsReply().first, QString("ok"));
        }
        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);
    }

    void ikev2WithoutKeyringItemIsRefused()
    {
        TunnelStartRequest r;
        r.configurationIdentifier = id();
        IKEv2Protocol p;
        p.serverAddress = "vpn.example.test";
        p.passwordReference = "/gone";
        r.protocol = p;
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        const std::optional<VpnError> error = m_backend->startTunnel(r);
        QVERIFY(error);
        QVERIFY(error->localizedDescription.contains("password"));
        // The controller shows nothing for an IKEv2 refusal: the backend does.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), error->localizedDescription);
    }

    // Starts refused before NetworkManager is asked anything.
    void refusedStarts_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<bool>("withPlugins");
        QTest::addColumn<QString>("message");
        TunnelStartRequest ovpn = openVpnRequest("x");
        QTest::newRow("StillPass") << QVariantMap{{"tunnelType", "stillpass"}, {"address", "1.2.3.4"}} << true
                                   << "Choose Delta (OpenVPN) or Alpha (IKEv2) in the profile";
        QTest::newRow("plugin missing") << ovpn.options << false << "network-manager-openvpn";
        QVariantMap script = ovpn.options;
        script["cert"] = profileText("script-security 2\nup /tmp/x.sh\n");
        QTest::newRow("dangerous directive") << script << true << "\"script-security\" is not allowed";
        QVariantMap unknown = ovpn.options;
        unknown["cert"] = profileText("frobnicate 1\n");
        QTest::newRow("unknown directive") << unknown << true << "\"frobnicate\" is not allowed";
    }
    void refusedStarts()
    {
        QFETCH(QVariantMap, options);
        QFETCH(bool, withPlugins);
        QFETCH(QString, message);
        if (!withPlugins)
            NetworkManagerTunnelBackend::setPluginDirectories({m_plugins.filePath("none")});
        TunnelStartRequest r = openVpnRequest(id());
        r.options = options;
        const std::optional<VpnError> error = m_backend->startTunnel(r);
        QVERIFY(error);
        QVERIFY2(error->localizedDescription.contains(message), qPrintable(error->localizedDescription));
        QTest::qWait(50);
        QCOMPARE(status(), VpnStatus::disconnected);
        QVERIFY(profilePath(NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn)).isEmpty());
    }

    // A stop that comes while NetworkManager is still adding or starting the profile: what
    // NetworkManager brings up afterwards is taken down again, and the status ends disconnected.
    void stopBeforeNetworkManagerAnswers()
    {
        QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QTest::qWait(300);
        QVERIFY2(activePath().isEmpty(), qPrintable(activePath()));
        QCOMPARE(status(), VpnStatus::disconnected);
    }

    void refusedActivationEndsTheAttempt()
    {
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        GVariant* r = m_nm->callMock("SetRefuseActivation", g_variant_new("(b)", TRUE));
        QVERIFY(r);
        g_variant_unref(r);
        QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        QTRY_COMPARE(status(), VpnStatus::connecting);
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QTRY_VERIFY(!messages.isEmpty());
        QVERIFY(messages.last().first().toString().contains("Not authorized"));
        r = m_nm->callMock("SetRefuseActivation", g_variant_new("(b)", FALSE));
        g_variant_unref(r);
    }

    void failedVpnShowsTheReason()
    {
        connectOpenVpn();
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        setState(activePath(), 4, 6, 10 /* login failed */);
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY(messages.first().first().toString().contains("refused the user name or password"));
    }

    void editedProfileIsRewrittenAndUsersAreNeverTouched()
    {
        const char* userUuid = "0f8d8e0a-1111-4222-8333-944455556666";
        addUserProfile(userUuid);
        const QString userPath = profilePath(userUuid);
        const QStringList userBefore = profileSettings(userPath);
        connectOpenVpn();
        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);

        // Edited behind our back: the next start writes it whole again.
        const QString ours = profilePath(NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn));
        GVariant* edit = g_variant_new_parsed(
            "{'connection': {'id': <'edited'>}, 'vpn': {'data': <{'remote': 'evil.example.test', 'connection-type': 'tls'}>}}");
        GVariant* r = m_nm->call("org.freedesktop.NetworkManager.Settings.Connection", "Update",
                                 g_variant_new_tuple(&edit, 1), nullptr, ours.toUtf8().constData());
        QVERIFY(r);
        g_variant_unref(r);
        connectOpenVpn();
        const QString settings = profileSettings(ours).join(' ');
        QVERIFY2(settings.contains("10.77.0.2:1195:udp") && !settings.contains("evil"), qPrintable(settings));

        // Removal takes our profile only.
        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        m_backend->removeConfiguration(id());
        QTRY_VERIFY(profilePath(NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn)).isEmpty());
        QCOMPARE(profilePath(userUuid), userPath);
        QCOMPARE(profileSettings(userPath), userBefore);
    }

    void networkManagerVanishingMidConnection()
    {
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        QTRY_VERIFY(!activePath().isEmpty());
        QTRY_COMPARE(status(), VpnStatus::connecting);
        m_nm->stopNetworkManager();
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QTRY_VERIFY(!messages.isEmpty());
        QVERIFY(messages.last().first().toString().contains("NetworkManager is not running"));
        // While it is gone, a start is refused at once with the same words.
        const std::optional<VpnError> error = m_backend->startTunnel(openVpnRequest(id()));
        QVERIFY(error && error->localizedDescription.contains("NetworkManager is not running"));

        // It comes back: the same backend takes starts again.
        QString why;
        QVERIFY2(m_nm->startNetworkManager(&why), qPrintable(why));
        QTRY_VERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 2, 5);
        QTRY_COMPARE(status(), VpnStatus::connected);
        m_backend->stopTunnel(id());
        QTRY_COMPARE(status(), VpnStatus::disconnected);
    }

    // Ahead of the main table: the servers (only for the tunnel's protocol and port) and the
    // connected prefixes by it, everything else by the tunnel's table, then refused. No rule
    // reads the main table for anything else, so that no route the local network pushes into
    // it carries other traffic.
    void blockRules_data()
    {
        QTest::addColumn<QList<Server>>("servers");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<QStringList>("ipv4");
        QTest::addColumn<QStringList>("ipv6");
        const QString tunnel = "priority 30970 table 30970";
        const QString refuse = "priority 30990 type prohibit";
        QTest::newRow("nothing let out") << QList<Server>{} << QStringList{} << QStringList{tunnel, refuse}
                                         << QStringList{tunnel, refuse};
        QTest::newRow("one OpenVPN server over UDP")
            << QList<Server>{{"10.77.0.2", 17, 1195}} << QStringList{}
            << QStringList{"priority 30950 to 10.77.0.2/32 ipproto 17 dport 1195 table 254", tunnel, refuse}
            << QStringList{tunnel, refuse};
        QTest::newRow("IKEv2: IKE, NAT traversal and ESP")
            << QList<Server>{{"192.0.2.7", 17, 500}, {"192.0.2.7", 17, 4500}, {"192.0.2.7", 50, 0}} << QStringList{}
            << QStringList{"priority 30950 to 192.0.2.7/32 ipproto 17 dport 4500 table 254",
                           "priority 30950 to 192.0.2.7/32 ipproto 17 dport 500 table 254",
                           "priority 30950 to 192.0.2.7/32 ipproto 50 table 254", tunnel, refuse}
            << QStringList{tunnel, refuse};
        QTest::newRow("both families, each remote its own, repeated, a name left out")
            << QList<Server>{{"2001:db8::1", 6, 443}, {"192.0.2.7", 17, 1194}, {"vpn.example.test", 17, 1194},
                             {"192.0.2.7", 17, 1194}, {"2001:0db8:0::1", 6, 443}, {"192.0.2.7", 6, 443}}
            << QStringList{}
            << QStringList{"priority 30950 to 192.0.2.7/32 ipproto 17 dport 1194 table 254",
                           "priority 30950 to 192.0.2.7/32 ipproto 6 dport 443 table 254", tunnel, refuse}
            << QStringList{"priority 30950 to 2001:db8::1/128 ipproto 6 dport 443 table 254", tunnel, refuse};
        // Read back from an earlier version's block: let out as it was until the next connection.
        QTest::newRow("an earlier version's server: any protocol")
            << QList<Server>{{"10.76.0.1", 0, 0}} << QStringList{}
            << QStringList{"priority 30950 to 10.76.0.1/32 table 254", tunnel, refuse} << QStringList{tunnel, refuse};
        QTest::newRow("connected prefixes: networks, each once; a default route is no local network")
            << QList<Server>{{"10.76.0.1", 17, 1194}}
            << QStringList{"10.77.0.9/24", "10.77.0.0/24", "fe80::1c:2/64", "fd77::1/64", "0.0.0.0/0", "::/0", "junk"}
            << QStringList{"priority 30950 to 10.76.0.1/32 ipproto 17 dport 1194 table 254",
                           "priority 30960 to 10.77.0.0/24 table 254", tunnel, refuse}
            << QStringList{"priority 30960 to fd77::/64 table 254", "priority 30960 to fe80::/64 table 254", tunnel, refuse};
    }
    void blockRules()
    {
        QFETCH(QList<Server>, servers);
        QFETCH(QStringList, prefixes);
        QFETCH(QStringList, ipv4);
        QFETCH(QStringList, ipv6);
        QCOMPARE(NetworkManagerTunnelBackend::blockRules(servers, prefixes, false), ipv4);
        QCOMPARE(NetworkManagerTunnelBackend::blockRules(servers, prefixes, true), ipv6);
    }

    // Under the kill switch the tunnel is started by the addresses the block lets out, not by
    // a name (which could not be looked up behind the block): each name's addresses in turn,
    // with its remote's port and protocol; addresses and names not looked up stay.
    void pinServers_data()
    {
        QTest::addColumn<bool>("ikev2");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("identity"); // the IKEv2 remote identity written before
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("identityAfter");
        QTest::newRow("OpenVPN: a name's addresses in turn, an address and an unknown name kept")
            << false << "vpn.example.test:1194:udp, 192.0.2.7:443:tcp, other.example.test:1195:udp, [2001:db8::9]:443:tcp"
            << QString() << "198.51.100.1:1194:udp, [2001:db8::5]:1194:udp, 192.0.2.7:443:tcp, other.example.test:1195:udp, "
                            "[2001:db8::9]:443:tcp"
            << QString();
        QTest::newRow("IKEv2: the first address; the name stays the identity")
            << true << "vpn.example.test" << QString() << "198.51.100.1" << "vpn.example.test";
        QTest::newRow("IKEv2: an identity of its own is kept")
            << true << "vpn.example.test" << "id.example.test" << "198.51.100.1" << "id.example.test";
        QTest::newRow("IKEv2: a name not looked up stays") << true << "other.example.test" << QString()
                                                           << "other.example.test" << QString();
    }
    void pinServers()
    {
        QFETCH(bool, ikev2);
        QFETCH(QString, gateway);
        QFETCH(QString, identity);
        QFETCH(QString, pinned);
        QFETCH(QString, identityAfter);
        NMConnection* profile = nm_simple_connection_new();
        auto unref = qScopeGuard([profile] { g_object_unref(profile); });
        NMSetting* vpn = nm_setting_vpn_new();
        const char* key = ikev2 ? "address" : "remote";
        nm_setting_vpn_add_data_item(NM_SETTING_VPN(vpn), key, gateway.toUtf8().constData());
        if (!identity.isEmpty())
            nm_setting_vpn_add_data_item(NM_SETTING_VPN(vpn), "remote-identity", identity.toUtf8().constData());
        nm_connection_add_setting(profile, vpn);
        const QMap<QString, QStringList> addresses{{"vpn.example.test", {"198.51.100.1", "2001:db8::5"}}};
        using Kind = NetworkManagerTunnelProfile::Kind;
        QCOMPARE(NetworkManagerTunnelProfile::pinServers(profile, ikev2 ? Kind::ikev2 : Kind::openVpn, addresses), pinned);
        QCOMPARE(QString::fromUtf8(nm_setting_vpn_get_data_item(NM_SETTING_VPN(vpn), key)), pinned);
        QCOMPARE(QString::fromUtf8(nm_setting_vpn_get_data_item(NM_SETTING_VPN(vpn), "remote-identity")), identityAfter);
    }

    // Only private and link-local space is a local network: a connected prefix is let out
    // where it lies in it, cut to it; public space that the network hands out is not.
    void localNetworks_data()
    {
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QStringList>("letOut");
        QTest::newRow("a private /24") << "192.168.1.20/24" << QStringList{"192.168.1.0/24"};
        QTest::newRow("a lease 10.77.0.1/8: 10/8") << "10.77.0.1/8" << QStringList{"10.0.0.0/8"};
        QTest::newRow("a lease /1: 10/8 and nothing more") << "10.77.0.1/1" << QStringList{"10.0.0.0/8"};
        QTest::newRow("the upper /1: 169.254/16, 172.16/12 and 192.168/16")
            << "172.20.0.1/1" << QStringList{"169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16"};
        QTest::newRow("a /4 over 169.254/16 and 172.16/12") << "160.0.0.1/4" << QStringList{"169.254.0.0/16", "172.16.0.0/12"};
        QTest::newRow("172.16/12 and inside it") << "172.31.255.1/12" << QStringList{"172.16.0.0/12"};
        QTest::newRow("172.32/16 is public") << "172.32.0.5/16" << QStringList{};
        QTest::newRow("a public /8 lease") << "45.78.0.77/8" << QStringList{};
        QTest::newRow("a public /24") << "198.51.100.7/24" << QStringList{};
        QTest::newRow("link-local v4") << "169.254.3.4/16" << QStringList{"169.254.0.0/16"};
        QTest::newRow("link-local v6") << "fe80::1c:2/64" << QStringList{"fe80::/64"};
        QTest::newRow("unique local v6") << "fd77::1/64" << QStringList{"fd77::/64"};
        QTest::newRow("a v6 /7 at fd00::: fc00::/7") << "fd00::1/7" << QStringList{"fc00::/7"};
        QTest::newRow("a v6 /5 over fc00::/7 and fe80::/10") << "f800::1/5" << QStringList{"fc00::/7", "fe80::/10"};
        QTest::newRow("a v6 /1 over fc00::/7 and fe80::/10")
            << "8000::1/1" << QStringList{"fc00::/7", "fe80::/10"};
        QTest::newRow("a public v6 /64") << "2001:db8:77:1::77/64" << QStringList{};
        QTest::newRow("a global v6 /3") << "2000::1/3" << QStringList{};
    }
    void localNetworks()
    {
        QFETCH(QString, connected);
        QFETCH(QStringList, letOut);
        const bool ipv6 = connected.contains(':');
        QStringList expected;
        for (const QString& prefix : std::as_const(letOut))
            expected << QStringLiteral("priority 30960 to %1 table 254").arg(prefix);
        expected << "priority 30970 table 30970" << "priority 30990 type prohibit";
        QCOMPARE(NetworkManagerTunnelBackend::blockRules({}, {connected}, ipv6), expected);
        // The other family's rules let out none of it.
        QCOMPARE(NetworkManagerTunnelBackend::blockRules({}, {connected}, !ipv6),
                 (QStringList{"priority 30970 table 30970", "priority 30990 type prohibit"}));
    }

    // The kill switch's block: up with a start that has the kill switch on, kept while the
    // tunnel is down, gone at once by each of the ways the user lifts it.
    void killSwitchBlock_data()
    {
        QTest::addColumn<QString>("lift");
        QTest::newRow("disconnect") << "stop";
        QTest::newRow("kill switch turned off") << "off";
        QTest::newRow("start without the kill switch") << "start";
    }
    void killSwitchBlock()
    {
        QFETCH(QString, lift);
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(id())));
        QTRY_VERIFY(blockIsUp());
        const QString block = profileSettings(profilePath(NetworkManagerTunnelBackend::blockProfileUuid())).join(' ');
        // It claims every name for a server of its own, ranked with the tunnel's servers (where
        // NetworkManager writes resolv.conf, one ranked above them would be left out of it).
        for (const char* item : {"'type': <'loopback'>", "'interface-name': <'lo'>", "'to': <'10.77.0.2'>",
                                 "30970", "'korvalent.role': 'kill-switch'", "'dns-search': <['~.']>",
                                 "'dns-priority': <-2147483647>", "'dns-data': <['127.0.0.9']>"})
            QVERIFY2(block.contains(item), qPrintable(item + QStringLiteral(" in ") + block));
        QVERIFY2(!block.contains("suppress-prefixlength"), qPrintable(block));
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 2, 5);
        QTRY_COMPARE(status(), VpnStatus::connected);
        // The tunnel takes the two halves instead of the default route.
        const QString uuid = NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn);
        const QString tunnel = profileSettings(profilePath(uuid)).join(' ');
        for (const char* item : {"'never-default': <true>", "'dest': <'0.0.0.0'>", "'dest': <'128.0.0.0'>",
                                 "'dest': <'8000::'>", "30970"})
            QVERIFY2(tunnel.contains(item), qPrintable(item + QStringLiteral(" in ") + tunnel));

        // The tunnel drops: the block holds.
        setState(activePath(), 4, 6, 10);
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        QTest::qWait(200);
        QVERIFY(blockIsUp());

        if (lift == "stop") {
            m_backend->stopTunnel(id());
        } else if (lift == "off") {
            m_backend->killSwitchTurnedOff();
        } else {
            QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
            QTRY_VERIFY(!activePath().isEmpty());
            const QString plain = profileSettings(profilePath(uuid)).join(' ');
            QVERIFY2(!plain.contains("'never-default': <true>") && !plain.contains("'dest': <'0.0.0.0'>"), qPrintable(plain));
            // Names go to the tunnel's DNS servers also without the kill switch.
            QVERIFY2(plain.count("'dns-search': <['~.']>") == 2 && plain.count("'dns-priority': <-2147483647>") == 2,
                     qPrintable(plain));
        }
        QTRY_VERIFY(blockIsGone());
    }

    // Disconnect, a kill-switch toggle or a start without it, at once after a start with the
    // kill switch: NetworkManager is still storing the block for the first time (its answer
    // needs the event loop), so the lift finds no profile. The block is removed once stored,
    // never brought up; and at a quit right after, the program waits for that before it goes.
    void blockLiftedWhileStoredLeavesNothing_data()
    {
        QTest::addColumn<QString>("lift");
        QTest::addColumn<bool>("quit");
        QTest::newRow("disconnect") << "stop" << false;
        QTest::newRow("kill switch turned off") << "off" << false;
        QTest::newRow("start without the kill switch") << "start" << false;
        QTest::newRow("disconnect, then quit") << "stop" << true;
        QTest::newRow("kill switch turned off, then quit") << "off" << true;
    }
    void blockLiftedWhileStoredLeavesNothing()
    {
        QFETCH(QString, lift);
        QFETCH(bool, quit);
        const QString block = NetworkManagerTunnelBackend::blockProfileUuid();
        const QString tunnel = NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn);
        const qint64 activationsBefore = blockActivations();
        const QString saved = id();
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(saved)));
        QVERIFY(m_backend->blocksTraffic());
        if (lift == "stop")
            m_backend->stopTunnel(id());
        else if (lift == "off")
            m_backend->killSwitchTurnedOff();
        else
            QVERIFY(!m_backend->startTunnel(openVpnRequest(id())));
        QVERIFY(!m_backend->blocksTraffic());
        if (quit) {
            m_backend->prepareToQuit();
            m_manager.reset();
            TunnelBackend::setShared(nullptr);
            m_backend = nullptr;
        }
        // The fake has taken the block's store once it has the tunnel's profile, written after it.
        QTRY_VERIFY(!profilePath(tunnel).isEmpty());
        QTRY_VERIFY2(profilePath(block).isEmpty(), "the block lifted while stored is still there");
        QTest::qWait(100);
        QVERIFY(blockIsGone());
        QCOMPARE(blockActivations(), activationsBefore);
        if (quit) {
            connectBackend();
            m_backend->stopTunnel(saved);
        }
    }

    // A quit with the tunnel up and the kill switch on leaves both as they are.
    void quitKeepsTheBlockWanted()
    {
        const QString saved = id();
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(saved)));
        QTRY_VERIFY(blockIsUp());
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 2, 5);
        QTRY_COMPARE(status(), VpnStatus::connected);
        m_backend->prepareToQuit();
        m_manager.reset();
        TunnelBackend::setShared(nullptr);
        m_backend = nullptr;
        QTest::qWait(100);
        QVERIFY(blockIsUp());
        QVERIFY(!activePath().isEmpty());
        connectBackend();
        m_backend->stopTunnel(saved);
    }

    // Connect behind a block that another tunnel raised: the tunnel brought back is let out by
    // its own protocols and ports, at the block's addresses and its own.
    void resumeTakesItsOwnRules_data()
    {
        using K = NetworkManagerTunnelBackend::Kind;
        QTest::addColumn<QString>("ikev2Data");   // empty: none saved
        QTest::addColumn<QString>("openVpnData"); // empty: none saved
        QTest::addColumn<K>("resumed");
        QTest::addColumn<QStringList>("rules");
        const QString ikev2Rules = "priority 30950 to 10.77.0.2 ipproto 17 dport %1 table 254";
        QTest::newRow("IKEv2 behind an OpenVPN block")
            << "'address': '192.0.2.9'" << QString() << K::ikev2
            << QStringList{ikev2Rules.arg(4500), ikev2Rules.arg(500), "priority 30950 to 10.77.0.2 ipproto 50 table 254",
                           "priority 30950 to 192.0.2.9 ipproto 17 dport 4500 table 254",
                           "priority 30950 to 192.0.2.9 ipproto 17 dport 500 table 254",
                           "priority 30950 to 192.0.2.9 ipproto 50 table 254"};
        QTest::newRow("OpenVPN on another port and protocol")
            << QString() << "'remote': '192.0.2.10:443:tcp, [2001:db8::5]:1196:udp', 'connection-type': 'tls'"
            << K::openVpn
            << QStringList{"priority 30950 to 10.77.0.2 ipproto 17 dport 1196 table 254",
                           "priority 30950 to 10.77.0.2 ipproto 6 dport 443 table 254",
                           "priority 30950 to 192.0.2.10 ipproto 17 dport 1196 table 254",
                           "priority 30950 to 192.0.2.10 ipproto 6 dport 443 table 254",
                           "priority 30950 to 2001:db8::5 ipproto 17 dport 1196 table 254",
                           "priority 30950 to 2001:db8::5 ipproto 6 dport 443 table 254"};
        QTest::newRow("OpenVPN by the profile's defaults")
            << QString() << "'remote': '192.0.2.11', 'port': '1197', 'proto-tcp': 'yes', 'connection-type': 'tls'"
            << K::openVpn
            << QStringList{"priority 30950 to 10.77.0.2 ipproto 6 dport 1197 table 254",
                           "priority 30950 to 192.0.2.11 ipproto 6 dport 1197 table 254"};
    }
    void resumeTakesItsOwnRules()
    {
        using K = NetworkManagerTunnelBackend::Kind;
        QFETCH(QString, ikev2Data);
        QFETCH(QString, openVpnData);
        QFETCH(K, resumed);
        QFETCH(QStringList, rules);
        blockWithItsTunnelGone();
        if (QTest::currentTestFailed())
            return;

        // Another configuration's saved profiles, as an earlier run left them.
        const QString other = QStringLiteral("other-%1").arg(QTest::currentDataTag());
        auto remove = qScopeGuard([&] { m_backend->removeConfiguration(other); });
        if (!ikev2Data.isEmpty())
            addSavedProfile(other, K::ikev2, ikev2Data);
        if (!openVpnData.isEmpty())
            addSavedProfile(other, K::openVpn, openVpnData);
        const QString resumedUuid = NetworkManagerTunnelBackend::profileUuid(other, resumed);
        QTRY_VERIFY(!profilePath(resumedUuid).isEmpty());
        bool launched = false; // once: each call launches
        QTRY_VERIFY(launched || (launched = !m_backend->resumeTunnel(other)));
        QTRY_COMPARE(blockServerRules(), rules);
        QTRY_VERIFY(activeUuids().contains(resumedUuid));
        QVERIFY(blockIsUp());
        m_backend->stopTunnel(other);
    }

    // Behind the block a saved profile that cannot start is refused at once, never launched to
    // wait out the activation time-out: a server named by a host name (the block holds name
    // lookups; a profile saved without the kill switch names its server so), or no login. Only
    // the configuration's own kind is tried, never another kind of it: which tunnel comes next
    // is the caller's choice, and that one comes up at once.
    void resumeRefusesWhatCannotStart_data()
    {
        QTest::addColumn<QString>("ikev2Data");   // empty: none saved
        QTest::addColumn<QString>("openVpnData"); // empty: none saved
        QTest::addColumn<QString>("named");       // the name the log gives; empty: none
        QTest::newRow("IKEv2 by name") << "'address': 'ikev2.example.test', 'method': 'eap'" << QString()
                                       << "ikev2.example.test";
        QTest::newRow("OpenVPN by name")
            << QString() << "'remote': 'vpn.example.test:443:tcp', 'connection-type': 'tls'" << "vpn.example.test";
        QTest::newRow("OpenVPN by the profile's defaults, by name")
            << QString() << "'remote': 'vpn.example.test', 'port': '1197', 'proto-tcp': 'yes', 'connection-type': 'tls'"
            << "vpn.example.test";
        QTest::newRow("OpenVPN with one remote of several by name")
            << QString() << "'remote': '192.0.2.10:443:tcp, vpn.example.test:1196:udp', 'connection-type': 'tls'"
            << "vpn.example.test";
        QTest::newRow("OpenVPN without its login, an IKEv2 one beside it")
            << "'address': '192.0.2.9'"
            << "'remote': '192.0.2.10:443:tcp', 'connection-type': 'password', 'password-flags': '1'" << QString();
    }
    void resumeRefusesWhatCannotStart()
    {
        using K = NetworkManagerTunnelBackend::Kind;
        QFETCH(QString, ikev2Data);
        QFETCH(QString, openVpnData);
        QFETCH(QString, named);
        blockWithItsTunnelGone();
        if (QTest::currentTestFailed())
            return;

        // Another configuration's saved profiles, as an earlier run left them, and a third one
        // that can start.
        const QString refused = QStringLiteral("refused-%1").arg(QTest::currentDataTag());
        const QString next = QStringLiteral("next-%1").arg(QTest::currentDataTag());
        auto remove = qScopeGuard([&] {
            m_backend->removeConfiguration(refused);
            m_backend->removeConfiguration(next);
        });
        // The OpenVPN one first: libnm knows it first, the one of the two a resume takes.
        if (!openVpnData.isEmpty())
            addSavedProfile(refused, K::openVpn, openVpnData);
        if (!ikev2Data.isEmpty())
            addSavedProfile(refused, K::ikev2, ikev2Data);
        addSavedProfile(next, K::openVpn, "'remote': '192.0.2.12:1194:udp', 'connection-type': 'tls'");
        const QString nextUuid = NetworkManagerTunnelBackend::profileUuid(next, K::openVpn);
        // libnm learns of profiles added behind its back a moment later: until then nothing is
        // kept to bring back.
        const QString nothingKept = m_backend->TunnelBackend::resumeTunnel(refused)->localizedDescription;
        std::optional<VpnError> error;
        QVERIFY(QTest::qWaitFor([&] {
            error = m_backend->resumeTunnel(refused);
            return !error || error->localizedDescription != nothingKept;
        }));
        QVERIFY2(error, "a saved profile that cannot start was brought back");
        if (!named.isEmpty()) {
            QVERIFY2(m_printed.join('\n').contains(named), qPrintable(m_printed.join('\n')));
            QCOMPARE(error->localizedDescription, QString("The VPN server's address is not known behind the kill switch."));
        }
        // The caller's next choice comes up at once; nothing of the refused one is ever active.
        bool launched = false; // once: each call launches
        QTRY_VERIFY(launched || (launched = !m_backend->resumeTunnel(next)));
        QTRY_VERIFY(activeUuids().contains(nextUuid));
        for (const K kind : {K::ikev2, K::openVpn})
            QVERIFY(!activeUuids().contains(NetworkManagerTunnelBackend::profileUuid(refused, kind)));
        QVERIFY(blockIsUp());
        m_backend->stopTunnel(next);
    }

    // A number the fake answers to a mock method; -1 when it does not answer.
    qint64 mockCount(const char* method, GVariant* args = nullptr)
    {
        GVariant* r = m_nm->callMock(method, args);
        if (!r)
            return -1;
        guint32 count = 0;
        g_variant_get(r, "(u)", &count);
        g_variant_unref(r);
        return count;
    }
    qint64 blockActivations()
    {
        return mockCount("ActivationCount", g_variant_new("(s)", NetworkManagerTunnelBackend::blockProfileUuid().toUtf8().constData()));
    }

    // The block is never activated again while it holds (NetworkManager would take the old
    // activation's rules away before the new one's are in): when NetworkManager refuses to
    // reapply new rules, the ones in force stay, the reapply is tried again, and the user is
    // told once.
    void failedReapplyKeepsTheBlock()
    {
        GVariant* added = m_nm->callMock("AddLoopbackDevice", nullptr);
        QVERIFY(added);
        g_variant_unref(added);
        auto allow = qScopeGuard([this] {
            if (GVariant* r = m_nm->callMock("SetRefuseReapply", g_variant_new("(b)", FALSE)))
                g_variant_unref(r);
        });
        const qint64 activationsBefore = blockActivations();
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(id())));
        QTRY_VERIFY(blockIsUp());
        QTRY_VERIFY(!activePath().isEmpty());
        QCOMPARE(blockActivations(), activationsBefore + 1);

        GVariant* refuse = m_nm->callMock("SetRefuseReapply", g_variant_new("(b)", TRUE));
        QVERIFY(refuse);
        g_variant_unref(refuse);
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        // The tunnel's earlier activation, replaced, says it is down too: only the block's count.
        auto blockMessages = [&messages] {
            QStringList texts;
            for (const QList<QVariant>& message : std::as_const(messages)) {
                if (message.first().toString().contains("keeps blocking"))
                    texts << message.first().toString();
            }
            return texts;
        };
        const qint64 reappliesBefore = mockCount("ReapplyCount");
        // A new connection raises the block again: its new rules go to the active block.
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(id())));
        QTRY_VERIFY2(mockCount("ReapplyCount") >= reappliesBefore + 2,
                     qPrintable(QStringLiteral("reapplies: %1").arg(mockCount("ReapplyCount") - reappliesBefore)));
        QCOMPARE(blockActivations(), activationsBefore + 1);
        QVERIFY(blockIsUp());
        QTRY_COMPARE(blockMessages().size(), 1);

        // Taken at a later try: no further message, still the one activation.
        allow.dismiss();
        GVariant* r = m_nm->callMock("SetRefuseReapply", g_variant_new("(b)", FALSE));
        QVERIFY(r);
        g_variant_unref(r);
        const qint64 reappliesNow = mockCount("ReapplyCount");
        QTRY_VERIFY_WITH_TIMEOUT(mockCount("ReapplyCount") > reappliesNow, 10000);
        QCOMPARE(blockActivations(), activationsBefore + 1);
        QCOMPARE(blockMessages().size(), 1);
        QVERIFY(blockIsUp());
    }

    // A server given by name under the kill switch: the block lets out the addresses the name
    // has, and the tunnel is started by them (behind the block the name could not be looked
    // up); the secrets still go to it.
    void serverGivenByNameIsStartedByItsAddresses()
    {
        QByteArray text = profileText();
        text.replace("remote 10.77.0.2 1195", "remote localhost 1195");
        TunnelStartRequest request = openVpnRequest(id(), text);
        request.onDemandEnabled = true;
        QVERIFY(!m_backend->startTunnel(request));
        QTRY_VERIFY(blockIsUp());
        const QString block = profileSettings(profilePath(NetworkManagerTunnelBackend::blockProfileUuid())).join(' ');
        QVERIFY2(block.contains("'to': <'127.0.0.1'>"), qPrintable(block));
        const QString uuid = NetworkManagerTunnelBackend::profileUuid(id(), NetworkManagerTunnelBackend::Kind::openVpn);
        QTRY_VERIFY(!profilePath(uuid).isEmpty());
        const QString path = profilePath(uuid);
        const QString settings = profileSettings(path).join(' ');
        QVERIFY2(settings.contains("127.0.0.1:1195:udp") && !settings.contains("localhost"), qPrintable(settings));
        requestSecrets(path, 0);
        QTRY_COMPARE(secretsReply().first, QString("ok"));
        QCOMPARE(secretsReply().second.value("password"), QString(password));
    }

    // The program went away with the block up (the backend does not lift it when it goes):
    // the next run says so and how to lift it. A block of an earlier version whose name lookups
    // do not hold (none of its own, or its server ranked above the tunnel's, which NetworkManager
    // leaves out of the resolv.conf it writes while a tunnel without a DNS server is up) is given
    // the block's.
    void leftoverBlockIsNoticed_data()
    {
        QTest::addColumn<QString>("lookups"); // the earlier block's IPv4 DNS settings
        QTest::newRow("no name lookups of its own") << QString();
        QTest::newRow("its server ranked above the tunnel's")
            << "'dns-data': <['127.0.0.9']>, 'dns-search': <['~.']>, 'dns-priority': <-2147483646>,";
    }
    void leftoverBlockIsNoticed()
    {
        QFETCH(QString, lookups);
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(id())));
        QTRY_VERIFY(blockIsUp());
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 4, 6, 10);
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        m_manager.reset();
        TunnelBackend::setShared(nullptr);
        m_backend = nullptr;
        QTest::qWait(100);
        QVERIFY(blockIsUp());

        // As an earlier version left it.
        const QString path = profilePath(NetworkManagerTunnelBackend::blockProfileUuid());
        const QString text =
            QStringLiteral(
                "{'connection': {'id': <'Korvalent kill switch'>, 'uuid': <'%1'>, 'type': <'loopback'>, 'interface-name': <'lo'>},"
                " 'loopback': @a{sv} {},"
                " 'ipv4': {'method': <'manual'>, 'address-data': <[{'address': <'127.0.0.1'>, 'prefix': <uint32 8>}]>, %2"
                " 'routing-rules': <[{'family': <2>, 'priority': <uint32 30990>, 'action': <byte 2>}]>},"
                " 'user': {'data': <{'korvalent.role': 'kill-switch'}>}}")
                .arg(NetworkManagerTunnelBackend::blockProfileUuid(), lookups);
        GVariant* earlier = g_variant_new_parsed(text.toUtf8().constData());
        GVariant* r = m_nm->call("org.freedesktop.NetworkManager.Settings.Connection", "Update",
                                 g_variant_new_tuple(&earlier, 1), nullptr, path.toUtf8().constData());
        QVERIFY(r);
        g_variant_unref(r);
        QVERIFY(!profileSettings(path).join(' ').contains("-2147483647"));

        QSignalSpy messages(&Toast::shared(), &Toast::message);
        connectBackend();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY2(messages.first().first().toString().contains("earlier session"), qPrintable(messages.first().first().toString()));
        QVERIFY(blockIsUp());
        // Given the block's name lookups, its rules kept.
        QTRY_VERIFY2(profileSettings(path).join(' ').contains("'dns-priority': <-2147483647>"),
                     qPrintable(profileSettings(path).join(' ')));
        const QString updated = profileSettings(path).join(' ');
        for (const char* item : {"'dns-search': <['~.']>", "'dns-data': <['127.0.0.9']>", "30990"})
            QVERIFY2(updated.contains(item), qPrintable(item + QStringLiteral(" in ") + updated));
        m_backend->killSwitchTurnedOff();
        QTRY_VERIFY(blockIsGone());
    }

    // The block's log lines say where names go as NetworkManager is set up: held to a tunnel's
    // servers where it sets up the system's lookups (it writes resolv.conf, or hands the servers
    // to its dnsmasq plugin or to systemd-resolved), else left to the system's own set-up, which
    // the block cannot hold.
    void blockLogSaysWhereNamesGo_data()
    {
        QTest::addColumn<QString>("mode");       // NetworkManager's DNS mode
        QTest::addColumn<QString>("resolvConf"); // how it treats /etc/resolv.conf
        QTest::addColumn<QString>("leftBy");     // what leaves lookups to the system; empty: held
        QTest::newRow("resolv.conf by NetworkManager") << "default" << "symlink" << QString();
        QTest::newRow("dnsmasq") << "dnsmasq" << "symlink" << QString();
        QTest::newRow("dnsmasq, resolv.conf written in place") << "dnsmasq" << "file" << QString();
        QTest::newRow("systemd-resolved, resolv.conf its own") << "systemd-resolved" << "unmanaged" << QString();
        QTest::newRow("dns=none") << "none" << "unmanaged" << "dns=none";
        QTest::newRow("resolv.conf unmanaged") << "default" << "unmanaged" << "rc-manager=unmanaged";
        QTest::newRow("resolv.conf immutable") << "dnsmasq" << "immutable" << "rc-manager=immutable";
    }
    void blockLogSaysWhereNamesGo()
    {
        QFETCH(QString, mode);
        QFETCH(QString, resolvConf);
        QFETCH(QString, leftBy);
        const auto setDnsManagement = [this](const QString& mode, const QString& resolvConf) {
            QString error;
            GVariant* r = m_nm->call("org.freedesktop.DBus.Mock", "UpdateProperties",
                                     g_variant_new_parsed("('org.freedesktop.NetworkManager.DnsManager', "
                                                          "{'Mode': <%s>, 'RcManager': <%s>})",
                                                          mode.toUtf8().constData(), resolvConf.toUtf8().constData()),
                                     &error, "/org/freedesktop/NetworkManager/DnsManager");
            if (r)
                g_variant_unref(r);
            return error;
        };
        const QString error = setDnsManagement(mode, resolvConf);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto restore = qScopeGuard([&] { setDnsManagement("default", "symlink"); });
        const QString left = QStringLiteral("NetworkManager does not manage name lookups here (%1): they follow the "
                                            "system's own set-up and may go outside the tunnel")
                                 .arg(leftBy);
        const QString raised = QStringLiteral("Kill switch block up: ")
            + (leftBy.isEmpty() ? QStringLiteral("names are looked up only by a tunnel's DNS servers; while there are "
                                                 "none, lookups fail")
                                : left);
        const QString holds = leftBy.isEmpty()
            ? QStringLiteral("Kill switch holds: lookups fail until a tunnel with a DNS server is up")
            : QStringLiteral("Kill switch holds: ") + left;

        QVERIFY(!m_backend->startTunnel(killSwitchRequest(id())));
        QTRY_VERIFY2(m_printed.filter(QStringLiteral("Kill switch block up")).size() == 1, qPrintable(m_printed.join('\n')));
        QCOMPARE(m_printed.filter(QStringLiteral("Kill switch block up")), QStringList{raised});
        // The tunnel fails; the block holds.
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 4, 6, 10);
        QTRY_VERIFY2(m_printed.filter(QStringLiteral("Kill switch holds")).size() == 1, qPrintable(m_printed.join('\n')));
        QCOMPARE(m_printed.filter(QStringLiteral("Kill switch holds")), QStringList{holds});
    }

    // A later run behind the block (the service out of reach): the saved profile comes back
    // without start options, an earlier version's given the kill switch's routes, the
    // password the saved login (as our OpenVPN logins have it). Nothing saved: refused.
    void resumeBehindTheBlock()
    {
        QVERIFY(m_backend->resumeTunnel(id()).has_value());
        const QString saved = id();
        QVERIFY(!m_backend->startTunnel(killSwitchRequest(saved)));
        QTRY_VERIFY(blockIsUp());
        QTRY_VERIFY(!activePath().isEmpty());
        setState(activePath(), 4, 6, 10);
        QTRY_COMPARE(status(), VpnStatus::disconnected);
        const QString uuid = NetworkManagerTunnelBackend::profileUuid(saved, NetworkManagerTunnelBackend::Kind::openVpn);
        const QString path = profilePath(uuid);
        // As an earlier version left it: the two halves in the main table only.
        GVariant* earlier = g_variant_new_parsed(
            "{'connection': {'id': <'Korvalent (OpenVPN)'>, 'uuid': <%s>, 'type': <'vpn'>},"
            " 'vpn': {'service-type': <'org.freedesktop.NetworkManager.openvpn'>, 'data': <{'remote': '10.77.0.2:1195:udp',"
            " 'connection-type': 'password', 'username': 'user@example.test', 'password-flags': '1'}>},"
            " 'ipv4': {'method': <'auto'>, 'never-default': <true>, 'route-data': <[{'dest': <'0.0.0.0'>, 'prefix': <uint32 1>},"
            " {'dest': <'128.0.0.0'>, 'prefix': <uint32 1>}]>},"
            " 'user': {'data': <{'korvalent.role': 'tunnel'}>}}",
            uuid.toUtf8().constData());
        GVariant* r = m_nm->call("org.freedesktop.NetworkManager.Settings.Connection", "Update",
                                 g_variant_new_tuple(&earlier, 1), nullptr, path.toUtf8().constData());
        QVERIFY(r);
        g_variant_unref(r);
        QVERIFY(!profileSettings(path).join(' ').contains("30970"));
        m_manager.reset();
        TunnelBackend::setShared(nullptr);
        connectBackend();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(m_backend->blocksTraffic());

        QVERIFY(!m_backend->resumeTunnel(saved));
        QTRY_VERIFY(!activePath().isEmpty());
        const QString resumed = profileSettings(path).join(' ');
        QVERIFY2(resumed.contains("30970") && resumed.contains("'dest': <'8000::'>"), qPrintable(resumed));
        QVERIFY2(resumed.contains("'dns-search': <['~.']>") && resumed.contains("'dns-priority': <-2147483647>"),
                 qPrintable(resumed));
        QVERIFY(blockIsUp());
        requestSecrets(path, 0);
        QTRY_COMPARE(secretsReply().first, QString("ok"));
        QCOMPARE(secretsReply().second.value("password"), QString("user@example.test"));
        m_backend->stopTunnel(saved);
        QTRY_VERIFY(activePath().isEmpty());
        QTRY_VERIFY(blockIsGone());
        QVERIFY(!m_backend->blocksTraffic());
    }

    void backendChoice()
    {
        // Forced by name.
        QCOMPARE(TunnelBackend::create("simulated")->name(), QString("simulated"));
        QCOMPARE(TunnelBackend::create("none")->name(), QString("unavailable"));
        // NetworkManager answering: chosen by default.
        QCOMPARE(TunnelBackend::create(QString())->name(), QString("networkmanager"));
        // Not answering: none, and the start says what is missing.
        m_nm->stopNetworkManager();
        std::unique_ptr<TunnelBackend> none = TunnelBackend::create(QString());
        QCOMPARE(none->name(), QString("unavailable"));
        const std::optional<VpnError> error = none->startTunnel(openVpnRequest(id()));
        QVERIFY(error && error->localizedDescription.contains("NetworkManager"));
        QString why;
        QVERIFY2(m_nm->startNetworkManager(&why), qPrintable(why));
    }

    // Lookups of server names go to a DNS stand-in of the test's own: only where the test runs
    // in a namespace whose resolv.conf names 127.0.0.1 alone (tests/ping/in-private-netns.sh).
    static bool hasLocalResolver() { return qEnvironmentVariable("KORVALENT_TEST_LOCAL_RESOLVER") == QLatin1String("1"); }
    static TunnelStartRequest killSwitchRequestFor(const QString& id, const QByteArray& remotes)
    {
        QByteArray text = profileText();
        text.replace("remote 10.77.0.2 1195\n", remotes);
        TunnelStartRequest r = openVpnRequest(id, text);
        r.onDemandEnabled = true;
        return r;
    }

    // The user turns the kill switch off at one moment of a connect: before the start (whose
    // saved configuration still has it on), while the server's name is looked up, while
    // NetworkManager stores the block, while the tunnel comes up, during a resume behind the
    // block, or connected. No block is raised, stored or active afterwards, none comes back at
    // any later step of the attempt, and a quit leaves none; the tunnel itself goes on.
    void killSwitchTurnedOffAtAnyMomentLeavesNoBlock_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("blockNeverUp"); // the block had not come up before it
        QTest::newRow("before the start") << "start" << true;
        QTest::newRow("the server's name not answered yet") << "lookup" << true;
        QTest::newRow("the block being stored") << "store" << true;
        QTest::newRow("the tunnel activating") << "activation" << false;
        QTest::newRow("a resume behind the block") << "resume" << false;
        QTest::newRow("connected") << "connected" << false;
    }
    void killSwitchTurnedOffAtAnyMomentLeavesNoBlock()
    {
        QFETCH(QString, moment);
        QFETCH(bool, blockNeverUp);
        const QString saved = id();
        const QString tunnel = NetworkManagerTunnelBackend::profileUuid(saved, NetworkManagerTunnelBackend::Kind::openVpn);
        const qint64 activationsBefore = blockActivations();
        std::unique_ptr<LocalDnsServer> dns;
        TunnelStartRequest request = killSwitchRequest(saved);
        if (moment == "lookup") {
            if (!hasLocalResolver())
                QSKIP("needs a private namespace whose resolver is the test's own");
            // Answered slowly, as a LAN resolver may: the switch is turned off meanwhile.
            dns = std::make_unique<LocalDnsServer>(std::chrono::milliseconds(2000));
            dns->add("vpn.intent.test", QHostAddress("10.77.0.2"));
            QVERIFY(dns->listen());
            request = killSwitchRequestFor(saved, "remote vpn.intent.test 1195\n");
        }
        if (moment == "start")
            m_backend->setKillSwitch(false);
        if (moment == "resume") {
            // A block whose tunnel went down, as a connect behind it finds it.
            QVERIFY(!m_backend->startTunnel(request));
            QTRY_VERIFY(blockIsUp());
            QTRY_VERIFY(!activePath().isEmpty());
            setState(activePath(), 4, 6, 10);
            QTRY_COMPARE(status(), VpnStatus::disconnected);
            QTRY_VERIFY(activePath().isEmpty());
            QVERIFY(!m_backend->resumeTunnel(saved));
        } else {
            QVERIFY(!m_backend->startTunnel(request));
        }
        if (moment == "lookup")
            QTRY_VERIFY(dns->questions() > 0);
        if (moment == "activation" || moment == "connected") {
            QTRY_VERIFY(blockIsUp());
            QTRY_VERIFY(!activePath().isEmpty());
        }
        if (moment == "connected") {
            setState(activePath(), 2, 5);
            QTRY_COMPARE(status(), VpnStatus::connected);
        }
        if (moment != "start")
            m_backend->setKillSwitch(false);
        QVERIFY(!m_backend->blocksTraffic());

        // Every later step of the attempt: the name answered, the profile written after the
        // block would have been, the tunnel activated and up.
        QTRY_VERIFY_WITH_TIMEOUT(!profilePath(tunnel).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!activePath().isEmpty(), 10000);
        if (status() != VpnStatus::connected) {
            setState(activePath(), 2, 5);
            QTRY_COMPARE(status(), VpnStatus::connected);
        }
        QTRY_VERIFY2(blockIsGone(), "the block is stored or active with the kill switch off");
        QVERIFY(!m_backend->blocksTraffic());
        if (blockNeverUp)
            QCOMPARE(blockActivations(), activationsBefore);
        if (moment == "lookup") {
            // Started as a start without the kill switch: by the server's name.
            const QString settings = profileSettings(profilePath(tunnel)).join(' ');
            QVERIFY2(settings.contains("vpn.intent.test"), qPrintable(settings));
            QVERIFY(m_printed.contains("Kill switch turned off during the VPN server's name lookup: no block raised"));
        }

        // A quit now leaves no block for NetworkManager's next start, and the tunnel as it is.
        m_backend->prepareToQuit();
        m_manager.reset();
        TunnelBackend::setShared(nullptr);
        m_backend = nullptr;
        QTRY_VERIFY(blockIsGone());
        QVERIFY(!activePath().isEmpty());
        connectBackend();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_backend->blocksTraffic());
        m_backend->stopTunnel(saved);
    }

    // A server name that the resolver cannot resolve ends the attempt at once with the app's
    // connect-failure message, says in the log which name and why, and leaves no block; of
    // two names, one resolved is enough to go on (the log names the other).
    void unresolvedServerNameEndsTheAttempt_data()
    {
        QTest::addColumn<QByteArray>("remotes");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no such name")
            << QByteArray("remote unknown.intent.test 1195\n") << true
            << "VPN server's name unknown.intent.test not resolved: Host not found";
        QTest::newRow("the resolver does not answer")
            << QByteArray("remote silent.intent.test 1195\n") << true
            << "VPN server's name silent.intent.test not resolved: ";
        QTest::newRow("one of two names: the other goes on")
            << QByteArray("remote unknown.intent.test 1195\nremote vpn.intent.test 1195\n") << false
            << "VPN server's name unknown.intent.test not resolved: Host not found; going on with the addresses found";
    }
    void unresolvedServerNameEndsTheAttempt()
    {
        QFETCH(QByteArray, remotes);
        QFETCH(bool, fails);
        QFETCH(QString, logged);
        if (!hasLocalResolver())
            QSKIP("needs a private namespace whose resolver is the test's own");
        LocalDnsServer dns(std::chrono::milliseconds(50));
        dns.add("vpn.intent.test", QHostAddress("10.77.0.2"));
        dns.addSilent("silent.intent.test");
        QVERIFY(dns.listen());
        const qint64 activationsBefore = blockActivations();
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        QVERIFY(!m_backend->startTunnel(killSwitchRequestFor(id(), remotes)));
        if (!fails) {
            QTRY_COMPARE(status(), VpnStatus::connecting);
            QTRY_VERIFY(blockIsUp());
            QCOMPARE(blockServerRules(), QStringList{"priority 30950 to 10.77.0.2 ipproto 17 dport 1195 table 254"});
            QTRY_VERIFY(!activePath().isEmpty());
            QVERIFY(messages.isEmpty());
            QVERIFY2(m_printed.contains(logged), qPrintable(m_printed.join('\n')));
            return;
        }
        // At once for an answer, at the resolver's own time-out (6 s here) for none; never the
        // connect time-out.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 9000);
        QCOMPARE(status(), VpnStatus::disconnected);
        QCOMPARE(messages.first().first().toString(),
                 QString("Couldn't connect to the server. Please try again or choose another location."));
        bool named = false;
        for (const QString& line : std::as_const(m_printed))
            named = named || line.startsWith(logged);
        QVERIFY2(named, qPrintable(m_printed.join('\n')));
        QVERIFY(!m_backend->blocksTraffic());
        QVERIFY(blockIsGone());
        QVERIFY(activePath().isEmpty());
        QCOMPARE(blockActivations(), activationsBefore);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkManagerBackend)
#include "tst_NetworkManagerBackend.moc"
