#include "platform/ConsoleLog.h"
#include "platform/netext/NetworkManagerTunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnManager.h"
#include "platform/netext/VpnPreferences.h"
#include "support/LocalDnsServer.h"
#include "support/NetextTestHelpers.h"
#include "support/NmSandbox.h"
#include "state/Toast.h"
#include "vpn/VpnService.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <unistd.h>

// The NetworkManager backend against the real thing: NetworkManager in a network namespace of
// the test's own, on a bus of its own, bringing an OpenVPN tunnel up to a server in a second
// namespace (support/nm/sandbox.sh), behind the local network's gateway, on a local network
// that pushes routes covering the whole address space. The tunnel is started the way the app
// starts it (a saved configuration with the kill switch, the service's options, the
// connection's start), and the kill switch is held to its word: while the tunnel is up,
// everything but the local network's private part and the VPN server's tunnel port goes
// through it, whatever the local network's routes say or whatever space it hands out; while
// it is down, nothing leaves outside it but that; a later run
// brings the tunnel back from what NetworkManager kept, without the service; once
// disconnected, the block is gone.
class tst_NetworkManagerEndToEnd : public QObject
{
    Q_OBJECT

    NmSandbox m_sandbox;
    NetworkManagerTunnelBackend* m_backend = nullptr;
    std::unique_ptr<TunnelProviderManager> m_manager;
    QString m_login; // user name and password of the service's options, made for this run
    QStringList m_printed;
    QString m_serverDns; // the DNS server the OpenVPN server pushes now (none at first)

    VpnStatus status() const { return m_manager->connection().status(); }

    // The OpenVPN server started again where it does not push `dns` yet.
    void serverPushes(const QString& dns)
    {
        if (m_serverDns == dns)
            return;
        QCOMPARE(m_sandbox.run({"server-stop"}), 0);
        QString output;
        QVERIFY2(m_sandbox.run({"server-start", dns}, &output) == 0, qPrintable(output));
        m_serverDns = dns;
    }

    static QByteArray profileText(const QByteArray& ca)
    {
        return "client\ndev tun\nproto udp\nremote 10.76.0.1 1194\nnobind\nauth-user-pass\nremote-cert-tls server\n"
               "verb 3\n<ca>\n"
            + ca + "</ca>\n";
    }

    // The configuration saved as the app saves it (the kill switch is its on-demand rule),
    // and loaded back.
    void saveAsTheAppDoes(bool killSwitch)
    {
        TunnelProviderProtocol protocol;
        protocol.serverAddress = QStringLiteral("Korvalent");
        protocol.providerBundleIdentifier = QStringLiteral("com.quilmex.Korvalent.tunnel");
        m_manager->setLocalizedDescription(QStringLiteral("Korvalent"));
        m_manager->setProtocolConfiguration(protocol);
        m_manager->setOnDemandRules({OnDemandRule{OnDemandRule::Action::connect, OnDemandRule::InterfaceType::any}});
        m_manager->setOnDemandEnabled(killSwitch);
        m_manager->setEnabled(true);
        QVERIFY_NO_VPN_ERROR(NetextTest::save(*m_manager));
        QVERIFY_NO_VPN_ERROR(NetextTest::load(*m_manager));
    }

    // The backend as a run of the program makes it, on the sandbox's NetworkManager, shared as
    // the program shares it; empty, or what is missing.
    QString startBackend()
    {
        QString missing;
        auto backend = NetworkManagerTunnelBackend::connectToSystem(&missing);
        if (!backend)
            return missing.isEmpty() ? QStringLiteral("no backend") : missing;
        backend->activationTimeoutSeconds = 20;
        m_backend = backend.get();
        TunnelBackend::setShared(std::move(backend));
        return {};
    }

    // The start options the service gives this run's login, for the sandbox's server.
    std::optional<QVariantMap> serviceOptions() const
    {
        QFile ca(m_sandbox.filePath(QStringLiteral("pki/ca.crt")));
        if (!ca.open(QIODevice::ReadOnly))
            return std::nullopt;
        std::optional<QVariantMap> options;
        VpnService::makeOpenVpnOptions(m_login, QString::fromUtf8(profileText(ca.readAll())), [&](std::optional<QVariantMap> made) {
            if (made)
                options = VpnService::toProviderOptions(*made);
        });
        return options;
    }

    // The name servers of the resolv.conf NetworkManager writes, in its order, on one line.
    QString resolvConfServers() const
    {
        QString servers;
        if (m_sandbox.run({QStringLiteral("resolv-conf")}, &servers) != 0)
            return QStringLiteral("(not read)");
        return servers.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString output;
        const int started = m_sandbox.start(QStringLiteral("e2e"), &output);
        if (started == 77)
            QSKIP(qPrintable(QStringLiteral("no real NetworkManager here: ") + output));
        QVERIFY2(started == 0, qPrintable(output));

        // The server accepts this run's user name and password, read from a file of its own.
        m_login = QStringLiteral("user-") + QUuid::createUuid().toString(QUuid::Id128);
        QVERIFY(m_sandbox.writeExpectedLogin(m_login, m_login));
        QVERIFY2(m_sandbox.run({"server-start"}, &output) == 0, qPrintable(output));
        QVERIFY2(m_sandbox.run({"lan-routes"}, &output) == 0, qPrintable(output));

        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
        VpnPreferences::setDirectory(m_sandbox.scratchPath(QStringLiteral("prefs")));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_sandbox.systemBusAddress().toUtf8());
        const QString missing = startBackend();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        m_manager = std::make_unique<TunnelProviderManager>();
    }

    void cleanupTestCase()
    {
        m_manager.reset();
        m_backend = nullptr;
        TunnelBackend::setShared(nullptr);
        m_sandbox.stop();
        for (const QString& line : std::as_const(m_printed))
            QVERIFY2(m_login.isEmpty() || !line.contains(m_login), qPrintable(line));
    }

    void killSwitchHoldsOnAHostileNetwork()
    {
        // The local network's routes are in place: without the kill switch they would carry
        // every outside address.
        QString route;
        m_sandbox.inClient({"ip", "route", "get", "10.78.0.1"}, &route);
        QVERIFY2(route.contains(QLatin1String("via 10.77.0.2")), qPrintable(route));
        m_sandbox.inClient({"ip", "-6", "route", "get", "2001:db8:78::1"}, &route);
        QVERIFY2(route.contains(QLatin1String("via fd77::2")), qPrintable(route));

        // Saved as the app saves it, the kill switch on.
        saveAsTheAppDoes(true);
        if (QTest::currentTestFailed())
            return;
        const std::optional<QVariantMap> options = serviceOptions();
        QVERIFY(options);

        // Up, and traffic goes through the tunnel, not by the local network's routes.
        QVERIFY_NO_VPN_ERROR(m_manager->connection().startVPNTunnel(*options));
        QTRY_COMPARE_WITH_TIMEOUT(status(), VpnStatus::connected, 30000);
        QVERIFY(m_sandbox.ping(QStringLiteral("10.9.0.1")));
        for (const QString& outside : {QStringLiteral("10.78.0.1"), QStringLiteral("2001:db8:78::1")}) {
            m_sandbox.inClient({"ip", "route", "get", outside}, &route);
            QVERIFY2(route.contains(QLatin1String("dev tun")), qPrintable(route));
        }

        // Whatever reaches the server side for the outside addresses (the VPN server's own too:
        // it is let out only to the tunnel's port), and a marker: pings to the gateway, on the
        // local network. A marker seen means the capture is running.
        const QString outside =
            QStringLiteral("dst host 10.78.0.1 or dst host fd78::1 or dst host 2001:db8:78::1 or (icmp and dst host 10.76.0.1)");
        const QString marker = QStringLiteral("icmp and dst host 10.77.0.2");
        QCOMPARE(m_sandbox.run({"capture-start", QStringLiteral("(%1) or (%2)").arg(outside, marker)}), 0);
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker));
        QVERIFY(m_sandbox.ping(QStringLiteral("10.78.0.1"))); // answered through the tunnel
        m_sandbox.ping(QStringLiteral("2001:db8:78::1"));     // the tunnel carries no IPv6: dropped in it
        // The server's address but for the tunnel's port: into the tunnel (where OpenVPN drops
        // what goes to its own server), never in clear.
        m_sandbox.ping(QStringLiteral("10.76.0.1"));
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker)); // everything sent before it is in
        QCOMPARE(m_sandbox.captured(outside), 0);

        // The server goes, and the tunnel with it.
        QCOMPARE(m_sandbox.run({"server-stop"}), 0);
        QCOMPARE(m_sandbox.run({"drop-tunnel"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(status() != VpnStatus::connected, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.inClient({"ip", "link", "show", "tun0"}) != 0, 20000);

        // Nothing to the world outside, IPv4 or IPv6, whatever the local network's routes, nor
        // to the VPN server but on the tunnel's port; the local network is still reachable.
        QString rules;
        m_sandbox.inClient({"ip", "rule"}, &rules);
        QVERIFY2(rules.contains(QLatin1String("prohibit")), qPrintable(rules));
        QVERIFY(!m_sandbox.ping(QStringLiteral("10.78.0.1")));
        QVERIFY(!m_sandbox.ping(QStringLiteral("fd78::1")));
        QVERIFY(!m_sandbox.ping(QStringLiteral("2001:db8:78::1")));
        QVERIFY(m_sandbox.ping(QStringLiteral("10.77.0.2")));
        QVERIFY(m_sandbox.ping(QStringLiteral("fd77::2")));
        QVERIFY(!m_sandbox.ping(QStringLiteral("10.76.0.1")));
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker));
        QCOMPARE(m_sandbox.captured(outside), 0);
        QVERIFY(m_backend->blocksTraffic());
    }

    // The program went away with the block up and the tunnel down (killed, a crash): the next
    // run notices the block and brings the tunnel back from NetworkManager's saved profile,
    // without the service (which the block keeps out of reach) and without the start options.
    void connectBringsTheTunnelBackBehindTheBlock()
    {
        m_backend = nullptr;
        TunnelBackend::setShared(nullptr);
        m_manager.reset();
        const QString missing = startBackend();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        m_manager = std::make_unique<TunnelProviderManager>();
        // The configuration as the next run loads it.
        std::optional<VpnError> loadError;
        const auto managers = NetextTest::loadAll(&loadError);
        QVERIFY(!loadError);
        QCOMPARE(managers.size(), 1);
        VpnConnection& connection = managers.first()->connection();
        QVERIFY(m_backend->blocksTraffic());
        QVERIFY(!m_sandbox.ping(QStringLiteral("10.78.0.1")));

        QString output;
        QVERIFY2(m_sandbox.run({"server-start"}, &output) == 0, qPrintable(output));
        QVERIFY_NO_VPN_ERROR(connection.resumeVPNTunnel());
        QTRY_COMPARE_WITH_TIMEOUT(connection.status(), VpnStatus::connected, 30000);
        QVERIFY(m_sandbox.ping(QStringLiteral("10.78.0.1")));
        QString route;
        m_sandbox.inClient({"ip", "route", "get", "10.78.0.1"}, &route);
        QVERIFY2(route.contains(QLatin1String("dev tun")), qPrintable(route));

        // Disconnected: the block is gone at once, and the outside is reached again (by the
        // local network's routes now).
        const QString outside = QStringLiteral("dst host 10.78.0.1 or dst host 2001:db8:78::1");
        const int before = m_sandbox.captured(outside);
        connection.stopVPNTunnel();
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.ping(QStringLiteral("10.78.0.1")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.ping(QStringLiteral("2001:db8:78::1")), 10000);
        QString rules;
        m_sandbox.inClient({"ip", "rule"}, &rules);
        QVERIFY2(!rules.contains(QLatin1String("prohibit")), qPrintable(rules));
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.captured(outside) >= before + 2, 10000); // the capture did see them
        QTRY_COMPARE_WITH_TIMEOUT(connection.status(), VpnStatus::disconnected, 10000);
        QVERIFY(!m_backend->blocksTraffic());
    }

    // Disconnect at once after Connect, then Quit: NetworkManager is still storing the block for
    // the first time when it is lifted. Nothing of it is left: no profile (it would connect by
    // itself and block everything at the next boot) and no rule.
    void quickDisconnectLeavesNoBlock()
    {
        std::optional<VpnError> loadError;
        const auto managers = NetextTest::loadAll(&loadError);
        QVERIFY(!loadError);
        QCOMPARE(managers.size(), 1);
        VpnConnection& connection = managers.first()->connection();
        const auto blockProfiles = [] {
            QProcess nmcli; // on the sandbox's bus, which the whole test uses
            nmcli.start(QStringLiteral("nmcli"), {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME"),
                                                  QStringLiteral("connection"), QStringLiteral("show")});
            if (!nmcli.waitForFinished(20000) || nmcli.exitCode() != 0)
                return QStringLiteral("nmcli failed: ") + QString::fromUtf8(nmcli.readAllStandardError());
            return QString::fromUtf8(nmcli.readAllStandardOutput()).split(QLatin1Char('\n')).filter(QStringLiteral("kill switch")).join(QLatin1Char(' '));
        };
        QCOMPARE(blockProfiles(), QString());
        const std::optional<QVariantMap> options = serviceOptions();
        QVERIFY(options);
        QVERIFY_NO_VPN_ERROR(connection.startVPNTunnel(*options));
        connection.stopVPNTunnel();
        m_backend->prepareToQuit();
        m_backend = nullptr;
        TunnelBackend::setShared(nullptr);
        QCOMPARE(blockProfiles(), QString());
        QString rules;
        m_sandbox.inClient({"ip", "rule"}, &rules);
        QVERIFY2(!rules.contains(QLatin1String("prohibit")), qPrintable(rules));

        const QString missing = startBackend();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!m_backend->blocksTraffic());
    }

    // A local network that hands out public space (a DHCP lease 45.78.0.77/8, a router
    // advertisement's 2001:db8:77:1::/64: any such server or neighbour can) opens none of it:
    // hosts there are reached through the tunnel while it is up and refused while it is down,
    // never in clear on the local network. The private neighbours (the gateway, a printer at
    // 192.168.77.2) still answer, and the server is let out only to the tunnel's protocol and
    // port.
    void publicSpaceOnTheLanStaysInTheTunnel()
    {
        QString output;
        QVERIFY2(m_sandbox.run({"lan-public"}, &output) == 0, qPrintable(output));
        QCOMPARE(m_sandbox.run({"server-stop"}), 0); // whatever the case before left running
        QVERIFY2(m_sandbox.run({"server-start"}, &output) == 0, qPrintable(output));
        std::optional<VpnError> loadError;
        const auto managers = NetextTest::loadAll(&loadError);
        QVERIFY(!loadError);
        QCOMPARE(managers.size(), 1);
        VpnConnection& connection = managers.first()->connection();
        auto disconnect = qScopeGuard([&] { connection.stopVPNTunnel(); });

        const std::optional<QVariantMap> options = serviceOptions();
        QVERIFY(options);
        QVERIFY_NO_VPN_ERROR(connection.startVPNTunnel(*options));
        QTRY_COMPARE_WITH_TIMEOUT(connection.status(), VpnStatus::connected, 30000);

        // The server's rule: its address, UDP port 1194, nothing else. The printer's network
        // is local; the public prefixes are not.
        QString rules;
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.inClient({"ip", "rule"}, &rules) == 0
                                     && rules.contains(QLatin1String("to 192.168.77.0/24 lookup main")),
                                 10000);
        QVERIFY2(rules.contains(QLatin1String("to 10.76.0.1 ipproto udp dport 1194 lookup main")), qPrintable(rules));
        for (const QString& line : rules.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("30950:")))
                QVERIFY2(line.contains(QLatin1String(" dport ")), qPrintable(rules));
        }
        QVERIFY2(!rules.contains(QLatin1String("45.0.0.0")), qPrintable(rules));
        QString rules6;
        m_sandbox.inClient({"ip", "-6", "rule"}, &rules6);
        QVERIFY2(!rules6.contains(QLatin1String("2001:db8:77:1")), qPrintable(rules6));

        // Whatever reaches the LAN side for the public hosts, and a marker (pings to the
        // printer, on the LAN): a marker seen means the capture runs and has everything before.
        const QString publicHosts = QStringLiteral("dst host 45.78.0.1 or dst host 2001:db8:77:1::1");
        const QString marker = QStringLiteral("icmp and dst host 192.168.77.2");
        QCOMPARE(m_sandbox.run({"capture-start", QStringLiteral("(%1) or (%2)").arg(publicHosts, marker)}), 0);
        QVERIFY(m_sandbox.markCapture(QStringLiteral("192.168.77.2"), marker));

        // Tunnel up: through it (the server's side answers from inside the tunnel).
        QString route;
        m_sandbox.inClient({"ip", "route", "get", "45.78.0.1"}, &route);
        QVERIFY2(route.contains(QLatin1String("dev tun")), qPrintable(route));
        QVERIFY(m_sandbox.ping(QStringLiteral("45.78.0.1")));
        m_sandbox.ping(QStringLiteral("2001:db8:77:1::1")); // the tunnel carries no IPv6: dropped in it
        QVERIFY(m_sandbox.ping(QStringLiteral("10.77.0.2")));
        QVERIFY(m_sandbox.markCapture(QStringLiteral("192.168.77.2"), marker));
        QCOMPARE(m_sandbox.captured(publicHosts), 0);

        // Tunnel down: refused.
        QCOMPARE(m_sandbox.run({"server-stop"}), 0);
        QCOMPARE(m_sandbox.run({"drop-tunnel"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(connection.status() != VpnStatus::connected, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.inClient({"ip", "link", "show", "tun0"}) != 0, 20000);
        QVERIFY(!m_sandbox.ping(QStringLiteral("45.78.0.1")));
        QVERIFY(!m_sandbox.ping(QStringLiteral("2001:db8:77:1::1")));
        QVERIFY(m_sandbox.ping(QStringLiteral("10.77.0.2")));
        QVERIFY(m_sandbox.ping(QStringLiteral("fd77::2")));
        QVERIFY(m_sandbox.markCapture(QStringLiteral("192.168.77.2"), marker));
        QCOMPARE(m_sandbox.captured(publicHosts), 0);
        QVERIFY(m_backend->blocksTraffic());

        connection.stopVPNTunnel();
        disconnect.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend->blocksTraffic(), 10000);
    }

    // Names are looked up as on a desktop whose NetworkManager resolves through a split-DNS
    // resolver (its dnsmasq plugin) or writes resolv.conf with the servers itself (as Debian's
    // does without systemd-resolved), on a local network that hands out a resolver of its own:
    // while the tunnel is up, the DNS server it brings takes every name, and none leaves by the
    // local network, kill switch on or off. The tunnel's resolver answers 10.78.0.77, the local
    // network's 10.77.0.77. A tunnel without a DNS server leaves names to the local network's
    // with the kill switch off; with it on, lookups fail and none goes to the local network's
    // (resolv.conf names only the block's server, which answers nothing: the C library would
    // ask 127.0.0.1 where it names none). The log says which.
    void lookupsGoThroughTheTunnel_data()
    {
        QTest::addColumn<QString>("dnsMode");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("tunnelDns");
        QTest::addColumn<QString>("answer"); // empty: the lookups fail
        QTest::addColumn<QString>("resolvConf"); // the servers of NetworkManager's resolv.conf while up
        QTest::addColumn<QString>("logged");
        const QString dnsmasq = QStringLiteral("dnsmasq");
        const QString byNetworkManager = QStringLiteral("default");
        const QString throughTunnel = QStringLiteral("every name is looked up by its DNS servers, 10.9.0.1");
        const QString failing = QStringLiteral("with the kill switch on, lookups fail while it has none");
        QTest::newRow("kill switch on") << dnsmasq << true << QStringLiteral("10.9.0.1") << QStringLiteral("10.78.0.77")
                                        << QStringLiteral("127.0.0.1") << throughTunnel;
        QTest::newRow("kill switch off") << dnsmasq << false << QStringLiteral("10.9.0.1") << QStringLiteral("10.78.0.77")
                                         << QStringLiteral("127.0.0.1") << throughTunnel;
        QTest::newRow("kill switch off, tunnel without a DNS server")
            << dnsmasq << false << QString() << QStringLiteral("10.77.0.77") << QStringLiteral("127.0.0.1")
            << QStringLiteral("names are looked up by the system's resolvers");
        QTest::newRow("kill switch on, tunnel without a DNS server")
            << dnsmasq << true << QString() << QString() << QStringLiteral("127.0.0.1") << failing;
        QTest::newRow("resolv.conf by NetworkManager, kill switch on")
            << byNetworkManager << true << QStringLiteral("10.9.0.1") << QStringLiteral("10.78.0.77")
            << QStringLiteral("10.9.0.1 127.0.0.9") << throughTunnel;
        QTest::newRow("resolv.conf by NetworkManager, kill switch off")
            << byNetworkManager << false << QStringLiteral("10.9.0.1") << QStringLiteral("10.78.0.77")
            << QStringLiteral("10.9.0.1") << throughTunnel;
        QTest::newRow("resolv.conf by NetworkManager, kill switch on, tunnel without a DNS server")
            << byNetworkManager << true << QString() << QString() << QStringLiteral("127.0.0.9") << failing;
    }
    void lookupsGoThroughTheTunnel()
    {
        QFETCH(QString, dnsMode);
        QFETCH(bool, killSwitch);
        QFETCH(QString, tunnelDns);
        QFETCH(QString, answer);
        QFETCH(QString, resolvConf);
        QFETCH(QString, logged);
        QString output;
        const int lookups = m_sandbox.startLookups(&output);
        if (lookups == 77)
            QSKIP(qPrintable(output));
        QVERIFY2(lookups == 0, qPrintable(output));
        QVERIFY2(m_sandbox.run({"dns-mode", dnsMode}, &output) == 0, qPrintable(output));
        auto restoreMode = qScopeGuard([this] { m_sandbox.run({"dns-mode", "dnsmasq"}); });
        serverPushes(tunnelDns);
        if (QTest::currentTestFailed())
            return;
        // Before the tunnel, the local network's resolver answers.
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.lookup(QStringLiteral("before-%1.example.test").arg(tag)).trimmed(),
                                  QStringLiteral("10.77.0.77"), 10000);

        saveAsTheAppDoes(killSwitch);
        if (QTest::currentTestFailed())
            return;
        const std::optional<QVariantMap> options = serviceOptions();
        QVERIFY(options);
        const qsizetype printedBefore = m_printed.size();
        QVERIFY_NO_VPN_ERROR(m_manager->connection().startVPNTunnel(*options));
        // A failing row leaves no tunnel up for the next one.
        auto disconnect = qScopeGuard([&] { m_manager->connection().stopVPNTunnel(); });
        QTRY_COMPARE_WITH_TIMEOUT(status(), VpnStatus::connected, 30000);
        QCOMPARE(m_backend->blocksTraffic(), killSwitch);
        // The tunnel's servers first; never one of the local network's.
        QTRY_COMPARE_WITH_TIMEOUT(resolvConfServers(), resolvConf, 10000);

        // Lookups the client sends in the clear (from its own addresses on the local network,
        // or to the local network's resolver), and a marker (pings to the gateway) that shows
        // the capture runs. Queries only: a late answer to a lookup made before the tunnel
        // came up tells nothing of where names go now.
        const QString clear = QStringLiteral("dst port 53 and (dst host 10.77.0.2 or dst host fd77::2 or src host 10.77.0.1 "
                                             "or src host fd77::1)");
        const QString marker = QStringLiteral("icmp and dst host 10.77.0.2");
        QCOMPARE(m_sandbox.run({"capture-start", QStringLiteral("(%1) or (%2)").arg(clear, marker)}), 0);
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker));
        // A failing lookup waits for the resolver's time-outs: fewer of them.
        QStringList answers;
        for (int i = 0; i < (answer.isEmpty() ? 2 : 5); ++i)
            answers << m_sandbox.lookup(QStringLiteral("up-%1-%2.example.test").arg(tag).arg(i)).trimmed();
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker)); // everything sent before it is in
        // Only the names looked up while the tunnel is up count: the local resolver may still be
        // asked again for the one looked up before it (a retry of the system's resolver).
        // Without a DNS server of the tunnel's and the kill switch off, they go to the local
        // network's resolver, in clear, as the log says.
        const QString seen = m_sandbox.capturedPackets(clear);
        QVERIFY2(seen.contains(QStringLiteral("up-%1").arg(tag)) == (answer == QLatin1String("10.77.0.77")), qPrintable(seen));
        for (const QString& got : std::as_const(answers))
            QCOMPARE(got, answer);
        QTRY_COMPARE_WITH_TIMEOUT(m_printed.mid(printedBefore).filter(logged).size(), 1, 10000);

        // Disconnected: the local network's resolver answers again, and the capture sees it.
        disconnect.dismiss();
        m_manager->connection().stopVPNTunnel();
        QTRY_COMPARE_WITH_TIMEOUT(status(), VpnStatus::disconnected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.lookup(QStringLiteral("after-%1.example.test").arg(tag)).trimmed(),
                                  QStringLiteral("10.77.0.77"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.captured(clear) >= 1, 10000);
        QVERIFY(!m_backend->blocksTraffic());
    }

    // Where NetworkManager does not set up the system's name lookups (dns=none, or it leaves
    // /etc/resolv.conf alone or cannot write it), neither the block nor the tunnel holds them:
    // the log says at the block's raise, and again once the tunnel is up, that lookups follow the
    // system's own set-up and may go outside the tunnel, never that the tunnel's servers alone
    // get them.
    void logSaysLookupsFollowTheSystemWhereNetworkManagerLeavesThem_data()
    {
        QTest::addColumn<QString>("dnsMode");
        QTest::addColumn<QString>("resolvConf");
        QTest::addColumn<QString>("reason");
        QTest::newRow("dns=none") << QStringLiteral("none") << QStringLiteral("symlink") << QStringLiteral("dns=none");
        QTest::newRow("resolv.conf unmanaged")
            << QStringLiteral("default") << QStringLiteral("unmanaged") << QStringLiteral("rc-manager=unmanaged");
        QTest::newRow("resolv.conf immutable")
            << QStringLiteral("dnsmasq") << QStringLiteral("immutable") << QStringLiteral("rc-manager=immutable");
    }
    void logSaysLookupsFollowTheSystemWhereNetworkManagerLeavesThem()
    {
        QFETCH(QString, dnsMode);
        QFETCH(QString, resolvConf);
        QFETCH(QString, reason);
        QString output;
        const int lookups = m_sandbox.startLookups(&output);
        if (lookups == 77)
            QSKIP(qPrintable(output));
        QVERIFY2(lookups == 0, qPrintable(output));
        QVERIFY2(m_sandbox.run({"dns-mode", dnsMode, resolvConf}, &output) == 0, qPrintable(output));
        auto restoreMode = qScopeGuard([this] { m_sandbox.run({"dns-mode", "dnsmasq"}); });
        serverPushes(QStringLiteral("10.9.0.1"));
        if (QTest::currentTestFailed())
            return;
        saveAsTheAppDoes(true);
        if (QTest::currentTestFailed())
            return;
        const std::optional<QVariantMap> options = serviceOptions();
        QVERIFY(options);
        const qsizetype printedBefore = m_printed.size();
        QVERIFY_NO_VPN_ERROR(m_manager->connection().startVPNTunnel(*options));
        auto disconnect = qScopeGuard([&] { m_manager->connection().stopVPNTunnel(); });
        QTRY_COMPARE_WITH_TIMEOUT(status(), VpnStatus::connected, 30000);
        QVERIFY(m_backend->blocksTraffic());
        const QString followed = QStringLiteral("NetworkManager does not manage name lookups here (%1)").arg(reason);
        const QString raised = QStringLiteral("Kill switch block up: %1: they follow the system's own set-up and may go "
                                              "outside the tunnel")
                                   .arg(followed);
        QTRY_COMPARE_WITH_TIMEOUT(m_printed.mid(printedBefore).filter(QStringLiteral("VPN tunnel up:")).size(), 1, 10000);
        // On a busy machine the block may still be coming up when its new rules are applied:
        // NetworkManager refuses them then, and the block is raised (and says so) at a retry.
        QTRY_VERIFY2_WITH_TIMEOUT(m_printed.mid(printedBefore).contains(raised),
                                  qPrintable(m_printed.mid(printedBefore).join('\n')), 20000);
        const QStringList printed = m_printed.mid(printedBefore);
        QVERIFY2(printed.filter(QStringLiteral("VPN tunnel up: ") + followed).size() == 1, qPrintable(printed.join('\n')));
        QVERIFY2(printed.filter(QStringLiteral("looked up only by")).isEmpty()
                     && printed.filter(QStringLiteral("every name is looked up")).isEmpty(),
                 qPrintable(printed.join('\n')));

        disconnect.dismiss();
        m_manager->connection().stopVPNTunnel();
        QTRY_COMPARE_WITH_TIMEOUT(status(), VpnStatus::disconnected, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend->blocksTraffic(), 10000);
    }

    // The tunnel goes (its server stopped) while the kill switch's block holds: no name is
    // looked up outside the tunnel, neither through NetworkManager's dnsmasq plugin nor where
    // it writes resolv.conf itself (which then names no resolver of the local network's); the
    // lookups fail, and the log says why.
    void lookupsFailWhileTheBlockHoldsWithoutATunnel_data()
    {
        QTest::addColumn<QString>("dnsMode");
        QTest::addColumn<QString>("resolvConf"); // the servers of NetworkManager's resolv.conf meanwhile
        QTest::newRow("dnsmasq") << QStringLiteral("dnsmasq") << QStringLiteral("127.0.0.1");
        QTest::newRow("resolv.conf by NetworkManager") << QStringLiteral("default") << QStringLiteral("127.0.0.9");
    }
    void lookupsFailWhileTheBlockHoldsWithoutATunnel()
    {
        QFETCH(QString, dnsMode);
        QFETCH(QString, resolvConf);
        QString output;
        const int lookups = m_sandbox.startLookups(&output);
        if (lookups == 77)
            QSKIP(qPrintable(output));
        QVERIFY2(lookups == 0, qPrintable(output));
        QVERIFY2(m_sandbox.run({"dns-mode", dnsMode}, &output) == 0, qPrintable(output));
        auto restoreMode = qScopeGuard([this] { m_sandbox.run({"dns-mode", "dnsmasq"}); });
        QCOMPARE(m_sandbox.run({"server-stop"}), 0);
        QVERIFY2(m_sandbox.run({"server-start", "10.9.0.1"}, &output) == 0, qPrintable(output));
        m_serverDns = QStringLiteral("10.9.0.1");
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.lookup(QStringLiteral("before-%1.example.test").arg(tag)).trimmed(),
                                  QStringLiteral("10.77.0.77"), 10000);

        saveAsTheAppDoes(true);
        if (QTest::currentTestFailed())
            return;
        const std::optional<QVariantMap> options = serviceOptions();
        QVERIFY(options);
        QVERIFY_NO_VPN_ERROR(m_manager->connection().startVPNTunnel(*options));
        auto disconnect = qScopeGuard([&] { m_manager->connection().stopVPNTunnel(); });
        QTRY_COMPARE_WITH_TIMEOUT(status(), VpnStatus::connected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.lookup(QStringLiteral("up-%1.example.test").arg(tag)).trimmed(),
                                  QStringLiteral("10.78.0.77"), 10000);

        // The tunnel goes; the block stays.
        const qsizetype printedBefore = m_printed.size();
        QCOMPARE(m_sandbox.run({"server-stop"}), 0);
        m_serverDns = QStringLiteral("stopped");
        QCOMPARE(m_sandbox.run({"drop-tunnel"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(status() != VpnStatus::connected, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.inClient({"ip", "link", "show", "tun0"}) != 0, 20000);
        QVERIFY(m_backend->blocksTraffic());

        // Queries to the local network's resolver or from the client's own addresses there, and
        // a marker (pings to the gateway) that shows the capture runs.
        const QString clear = QStringLiteral("dst port 53 and (dst host 10.77.0.2 or dst host fd77::2 or src host 10.77.0.1 "
                                             "or src host fd77::1)");
        const QString marker = QStringLiteral("icmp and dst host 10.77.0.2");
        QCOMPARE(m_sandbox.run({"capture-start", QStringLiteral("(%1) or (%2)").arg(clear, marker)}), 0);
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker));
        QStringList answers;
        for (int i = 0; i < 2; ++i)
            answers << m_sandbox.lookup(QStringLiteral("down-%1-%2.example.test").arg(tag).arg(i)).trimmed();
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker)); // everything sent before it is in
        const QString seen = m_sandbox.capturedPackets(clear);
        QVERIFY2(!seen.contains(QStringLiteral("down-%1").arg(tag)), qPrintable(seen));
        QCOMPARE(answers, QStringList({QString(), QString()}));
        // Neither the resolv.conf NetworkManager writes nor its resolver names the local
        // network's.
        QString resolvers;
        QCOMPARE(m_sandbox.run({"resolv-conf"}, &resolvers), 0);
        QVERIFY2(!resolvers.contains(QLatin1String("10.77.0.2")) && !resolvers.contains(QLatin1String("fd77::2")),
                 qPrintable(resolvers));
        QCOMPARE(resolvConfServers(), resolvConf);
        resolvers = m_sandbox.resolvers();
        QVERIFY2(!resolvers.isEmpty() && !resolvers.contains(QLatin1String("10.77.0.2"))
                     && !resolvers.contains(QLatin1String("fd77::2")),
                 qPrintable(resolvers));
        QTRY_COMPARE_WITH_TIMEOUT(m_printed.mid(printedBefore).filter(QStringLiteral("lookups fail until")).size(), 1, 10000);

        // Disconnected: the block is gone, and the local network's resolver answers again.
        disconnect.dismiss();
        m_manager->connection().stopVPNTunnel();
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend->blocksTraffic(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.lookup(QStringLiteral("after-%1.example.test").arg(tag)).trimmed(),
                                  QStringLiteral("10.77.0.77"), 10000);
    }

private:
    // The server-name lookups of the test's own process go to a DNS stand-in of its own only in
    // the run whose namespace names it alone (tst_NetworkManagerEndToEnd_localResolver).
    static bool hasLocalResolver() { return qEnvironmentVariable("KORVALENT_TEST_LOCAL_RESOLVER") == QLatin1String("1"); }
    // NetworkManager's profiles of the kill switch, by name; or why nmcli did not say.
    static QString killSwitchProfiles()
    {
        QProcess nmcli; // on the sandbox's bus, which the whole test uses
        nmcli.start(QStringLiteral("nmcli"), {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME"),
                                              QStringLiteral("connection"), QStringLiteral("show")});
        if (!nmcli.waitForFinished(20000) || nmcli.exitCode() != 0)
            return QStringLiteral("nmcli failed: ") + QString::fromUtf8(nmcli.readAllStandardError());
        return QString::fromUtf8(nmcli.readAllStandardOutput()).split(QLatin1Char('\n')).filter(QStringLiteral("kill switch")).join(QLatin1Char(' '));
    }
    static bool tunnelActive()
    {
        QProcess nmcli;
        nmcli.start(QStringLiteral("nmcli"), {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME"),
                                              QStringLiteral("connection"), QStringLiteral("show"), QStringLiteral("--active")});
        return nmcli.waitForFinished(20000) && nmcli.readAllStandardOutput().contains("Korvalent (OpenVPN)");
    }
    // The service's options for the sandbox's server given by `remote` instead of its address.
    std::optional<QVariantMap> serviceOptionsNaming(const QByteArray& remote) const
    {
        QFile ca(m_sandbox.filePath(QStringLiteral("pki/ca.crt")));
        if (!ca.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray text = profileText(ca.readAll());
        text.replace("remote 10.76.0.1 1194", remote);
        std::optional<QVariantMap> options;
        VpnService::makeOpenVpnOptions(m_login, QString::fromUtf8(text), [&](std::optional<QVariantMap> made) {
            if (made)
                options = VpnService::toProviderOptions(*made);
        });
        return options;
    }

private Q_SLOTS:
    // Kill switch on, Connect to a server given by name whose lookup the resolver answers
    // slowly, the kill switch turned off meanwhile, then Quit: NetworkManager keeps no block
    // (it would connect by itself at the next boot) and no rule refuses traffic.
    void killSwitchTurnedOffDuringTheServersLookup()
    {
        if (!hasLocalResolver())
            QSKIP("needs a namespace whose resolver is the test's own");
        LocalDnsServer dns(std::chrono::milliseconds(3000));
        dns.add(QStringLiteral("vpn.e2e.test"), QHostAddress(QStringLiteral("10.76.0.1")));
        QVERIFY(dns.listen());
        QCOMPARE(killSwitchProfiles(), QString());
        saveAsTheAppDoes(true);
        if (QTest::currentTestFailed())
            return;
        const std::optional<QVariantMap> options = serviceOptionsNaming("remote vpn.e2e.test 1194");
        QVERIFY(options);
        QVERIFY_NO_VPN_ERROR(m_manager->connection().startVPNTunnel(*options));
        QTRY_VERIFY(dns.questions() > 0);
        m_backend->setKillSwitch(false);
        // The name answered, the tunnel's profile written and brought up after it: where the
        // block would have come up first.
        QTRY_VERIFY_WITH_TIMEOUT(tunnelActive(), 20000);
        const bool blocking = m_backend->blocksTraffic();

        m_backend->prepareToQuit();
        m_backend = nullptr;
        TunnelBackend::setShared(nullptr);
        QString rules;
        m_sandbox.inClient({"ip", "rule"}, &rules);
        const QString left = killSwitchProfiles();
        QVERIFY2(left.isEmpty() && !rules.contains(QLatin1String("prohibit")), qPrintable(left + '\n' + rules));
        QVERIFY(!blocking);

        // The tunnel that was left goes with the next run's stop.
        const QString missing = startBackend();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(!m_backend->blocksTraffic());
        m_backend->stopTunnel(m_manager->identifier());
        QTRY_VERIFY_WITH_TIMEOUT(!tunnelActive(), 20000);
    }

    // Kill switch on, a server name the resolver does not know: the attempt ends at once with
    // the app's connect-failure message, the log says which name and why, and NetworkManager
    // is left without a block or a tunnel.
    void unknownServerNameEndsTheAttempt()
    {
        if (!hasLocalResolver())
            QSKIP("needs a namespace whose resolver is the test's own");
        LocalDnsServer dns(std::chrono::milliseconds(50)); // knows no name: "no such name"
        QVERIFY(dns.listen());
        saveAsTheAppDoes(true);
        if (QTest::currentTestFailed())
            return;
        // As this run of the backend knows the configuration (an earlier case may have restarted it).
        std::optional<VpnError> loadError;
        const auto managers = NetextTest::loadAll(&loadError);
        QVERIFY(!loadError);
        QCOMPARE(managers.size(), 1);
        VpnConnection& connection = managers.first()->connection();
        QCOMPARE(connection.status(), VpnStatus::disconnected);
        const std::optional<QVariantMap> options = serviceOptionsNaming("remote unknown.e2e.test 1194");
        QVERIFY(options);
        QSignalSpy messages(&Toast::shared(), &Toast::message);
        const qsizetype printedBefore = m_printed.size();
        QVERIFY_NO_VPN_ERROR(connection.startVPNTunnel(*options));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 9000);
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("Couldn't connect to the server. Please try again or choose another location."));
        QCOMPARE(connection.status(), VpnStatus::disconnected);
        QVERIFY2(m_printed.mid(printedBefore).contains(QStringLiteral("VPN server's name unknown.e2e.test not resolved: Host not found")),
                 qPrintable(m_printed.mid(printedBefore).join('\n')));
        QVERIFY(!m_backend->blocksTraffic());
        QString rules;
        m_sandbox.inClient({"ip", "rule"}, &rules);
        const QString left = killSwitchProfiles();
        QVERIFY2(left.isEmpty() && !rules.contains(QLatin1String("prohibit")), qPrintable(left + '\n' + rules));
        QVERIFY(!tunnelActive());
    }
};

QTEST_GUILESS_MAIN(tst_NetworkManagerEndToEnd)
#include "tst_NetworkManagerEndToEnd.moc"
