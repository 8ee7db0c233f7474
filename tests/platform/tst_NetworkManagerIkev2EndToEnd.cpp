#include "platform/ConsoleLog.h"
#include "platform/netext/NetworkManagerTunnelBackend.h"
#include "platform/netext/VpnManager.h"
#include "state/StoreVM.h"
#include "support/NmSandbox.h"
#include "support/VpnTestBed.h"
#include "vpn/VpnService.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

// IKEv2 end to end: the app's own road (the controller on the optimal road, the IKEv2
// configuration it saves, the password from the secret store item it refers to, the
// NetworkManager backend's profile and secret agent) against a real NetworkManager and its
// strongSwan plugin in a network namespace, and a strongSwan responder in a second one
// (support/nm/sandbox.sh). The responder proves itself with a certificate from the sandbox's
// CA, which the client trusts as it would a CA of the system's store, and takes the account's
// e-mail as EAP user name and password, as the service does.
class tst_NetworkManagerIkev2EndToEnd : public QObject
{
    Q_OBJECT

    NmSandbox m_sandbox;
    VpnTestBed m_bed;
    QStringList m_printed;

    static StoreVM& store() { return StoreVM::shared(); }

    // The responder starts with the certificate of `identity` and takes `password` for the
    // account's e-mail.
    bool startResponder(const QString& password, const QString& identity = QString())
    {
        if (!m_sandbox.writeExpectedLogin(VpnTestBed::email, password))
            return false;
        QString output;
        QStringList args{QStringLiteral("ikev2-start")};
        if (!identity.isEmpty())
            args << identity;
        const int status = m_sandbox.run(args, &output);
        if (status != 0)
            qWarning("%s", qPrintable(output));
        return status == 0;
    }

    // The optimal server is the sandbox's responder, known by its address as the service
    // names a server without a domain.
    void connectAsTheAppDoes(bool killSwitch)
    {
        m_bed.signIn();
        store().setTunnel(TunnelType::ikev2);
        store().setKillSwitch(killSwitch);
        m_bed.chooseOptimal(QJsonObject{{"id", "sandbox"}, {"address", "10.77.0.2"}, {"country", "Germany"},
                                        {"countryCode", "DE"}});
        m_bed.readyService().connect();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString output;
        const int started = m_sandbox.start(QStringLiteral("ike"), &output);
        if (started == 77)
            QSKIP(qPrintable(QStringLiteral("no real NetworkManager here: ") + output));
        QVERIFY2(started == 0, qPrintable(output));

        // A first start tells whether this machine has what the responder needs.
        QVERIFY(m_sandbox.writeExpectedLogin(VpnTestBed::email, VpnTestBed::email));
        const int responder = m_sandbox.run({"ikev2-start"}, &output);
        if (responder == 77)
            QSKIP(qPrintable(QStringLiteral("no strongSwan here: ") + output));
        QVERIFY2(responder == 0, qPrintable(output));

        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_sandbox.systemBusAddress().toUtf8());
    }

    void init()
    {
        QVERIFY(m_bed.reset());
        QString missing;
        auto backend = NetworkManagerTunnelBackend::connectToSystem(&missing);
        QVERIFY2(backend, qPrintable(missing));
        // strongSwan may take its time on a busy machine; an attempt still ends.
        backend->activationTimeoutSeconds = 40;
        TunnelBackend::setShared(std::move(backend));
    }

    void cleanup()
    {
        // Whatever a case left, the next one starts disconnected and without a block.
        if (store().status() != StoreVM::Disconnected && store().status() != StoreVM::Invalid)
            m_bed.readyService().disconnect();
        TunnelBackend::shared().killSwitchTurnedOff(); // a block kept by a refused attempt
        QTRY_VERIFY_WITH_TIMEOUT(store().status() == StoreVM::Disconnected || store().status() == StoreVM::Invalid,
                                 30000);
        QString rules;
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.inClient({"ip", "rule"}, &rules) == 0 && !rules.contains(QLatin1String("prohibit")),
                                 20000);
    }

    void cleanupTestCase()
    {
        TunnelBackend::setShared(nullptr);
        m_sandbox.stop();
        for (const QString& line : std::as_const(m_printed))
            QVERIFY2(!line.contains(VpnTestBed::email), qPrintable(line));
    }

    void connectsAndTheKillSwitchHolds()
    {
        QVERIFY(startResponder(VpnTestBed::email));
        connectAsTheAppDoes(true);
        QTRY_COMPARE_WITH_TIMEOUT(store().status(), int(StoreVM::Connected), 60000);

        // NetworkManager took the profile as this user's, and still started it (for root,
        // without a login session).
        const passwd* user = getpwuid(geteuid());
        QVERIFY(user);
        QProcess nmcli;
        nmcli.setProcessChannelMode(QProcess::MergedChannels);
        nmcli.start(QStringLiteral("nmcli"),
                    {"-t", "-f", "connection.permissions", "connection", "show",
                     NetworkManagerTunnelBackend::profileUuid(m_bed.readyService().manager()->identifier(),
                                                              NetworkManagerTunnelBackend::Kind::ikev2)});
        QVERIFY(nmcli.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(nmcli.readAll()).trimmed(),
                 QStringLiteral("connection.permissions:user:") + QString::fromLocal8Bit(user->pw_name));

        // Both families go through the tunnel, from the addresses the responder gave.
        // Under load (user-space IPsec, a build beside) the first echoes of a family can take a while.
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.ping(QStringLiteral("10.78.0.1")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.ping(QStringLiteral("fd78::1")), 30000);
        QString route;
        m_sandbox.inClient({"ip", "route", "get", "10.78.0.1"}, &route);
        QVERIFY2(route.contains(QLatin1String("src 10.10.0.")), qPrintable(route));
        m_sandbox.inClient({"ip", "route", "get", "fd78::1"}, &route);
        QVERIFY2(route.contains(QLatin1String("src fd10::")), qPrintable(route));

        // What reaches the server side from the client's own LAN addresses for the outside
        // addresses (tunnelled, they come from the virtual addresses, whether or not the
        // capture sees them decrypted), and a marker (pings to the VPN server, which the block
        // lets through) that shows the capture runs.
        const QString outside = QStringLiteral("(src host 10.77.0.1 and dst host 10.78.0.1) or "
                                               "(src host fd77::1 and dst host fd78::1)");
        const QString marker = QStringLiteral("icmp and dst host 10.77.0.2");
        QCOMPARE(m_sandbox.run({"capture-start", QStringLiteral("(%1) or (%2)").arg(outside, marker)}), 0);
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker));
        QVERIFY(m_sandbox.ping(QStringLiteral("10.78.0.1")));
        QVERIFY(m_sandbox.ping(QStringLiteral("fd78::1")));
        QCOMPARE(m_sandbox.captured(outside), 0);

        // The responder goes, and the client's tunnel with it.
        QCOMPARE(m_sandbox.run({"ikev2-stop"}), 0);
        QCOMPARE(m_sandbox.run({"ikev2-drop-tunnel"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(store().status() != StoreVM::Connected, 30000);
        QString rules;
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.inClient({"ip", "rule"}, &rules) == 0 && rules.contains(QLatin1String("prohibit")),
                                 20000);

        // The server is let out for IKE, its NAT traversal and ESP alone.
        for (const char* rule : {"to 10.77.0.2 ipproto udp dport 500 lookup main", "to 10.77.0.2 ipproto udp dport 4500 lookup main",
                                 "to 10.77.0.2 ipproto esp lookup main"})
            QVERIFY2(rules.contains(QLatin1String(rule)), qPrintable(rules));
        for (const QString& line : rules.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("30950:")))
                QVERIFY2(line.contains(QLatin1String(" dport ")) || line.contains(QLatin1String(" ipproto esp ")), qPrintable(rules));
        }

        // Nothing to the world outside, IPv4 or IPv6; the VPN server is still reachable.
        QVERIFY(!m_sandbox.ping(QStringLiteral("10.78.0.1")));
        QVERIFY(!m_sandbox.ping(QStringLiteral("fd78::1")));
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker)); // everything sent before it is in
        QCOMPARE(m_sandbox.captured(outside), 0);

        // Disconnected: the block is gone, and the outside is reached again, in the clear.
        m_bed.readyService().disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.ping(QStringLiteral("10.78.0.1")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.ping(QStringLiteral("fd78::1")), 20000);
        m_sandbox.inClient({"ip", "rule"}, &rules);
        QVERIFY2(!rules.contains(QLatin1String("prohibit")), qPrintable(rules));
        QTRY_VERIFY_WITH_TIMEOUT(m_sandbox.captured(outside) >= 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(store().status(), int(StoreVM::Disconnected), 20000);
    }

    // An attempt the responder refuses ends disconnected, with words that say why (or, where
    // NetworkManager gave another reason, that it failed), and a kill switch's block stays up. strongSwan's plugin tells NetworkManager no more than "login
    // failed" for either, so the words name both. The attempt ends within the backend's
    // activation time-out whatever NetworkManager makes of it; the first message shown is the
    // one checked, so that another ending fails at once, with what was shown.
    void refusedAttemptsSayWhy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("wrong password") << QStringLiteral("not-the-e-mail") << QString() << false;
        QTest::newRow("certificate of another server") << VpnTestBed::email << QStringLiteral("other.example.test") << false;
        QTest::newRow("certificate of another server, kill switch on")
            << VpnTestBed::email << QStringLiteral("other.example.test") << true;
    }
    void refusedAttemptsSayWhy()
    {
        QFETCH(QString, password);
        QFETCH(QString, identity);
        QFETCH(bool, killSwitch);
        QVERIFY(startResponder(password, identity));
        connectAsTheAppDoes(killSwitch);
        const QString refused = QStringLiteral("The VPN server refused the user name or password, or its certificate "
                                               "is not valid for this server.");
        QTRY_VERIFY2_WITH_TIMEOUT(!m_bed.toasts.isEmpty(),
                                  qPrintable(QStringLiteral("no message; status %1").arg(store().status())), 70000);
        // On a busy machine NetworkManager may end a refused attempt with another reason (the
        // plugin's service stopped, the connection lost); the user is then told that it failed,
        // in general words. Either way the user is told, and nothing else comes first.
        const QString failed = QStringLiteral("The VPN connection failed or was lost.");
        QVERIFY2(m_bed.toasts.first() == refused || m_bed.toasts.first() == failed,
                 qPrintable(m_bed.toasts.join(QLatin1String(" | "))));
        QTRY_COMPARE_WITH_TIMEOUT(store().status(), int(StoreVM::Disconnected), 20000);
        QCOMPARE(TunnelBackend::shared().blocksTraffic(), killSwitch);
        if (killSwitch) {
            QString rules;
            m_sandbox.inClient({"ip", "rule"}, &rules);
            QVERIFY2(rules.contains(QLatin1String("prohibit")), qPrintable(rules));
            QVERIFY(!m_sandbox.ping(QStringLiteral("10.78.0.1")));
        }
    }

    // Names are looked up as on a desktop whose NetworkManager resolves through a split-DNS
    // resolver (its dnsmasq plugin), on a local network that hands out a resolver of its own
    // (answering 10.77.0.77): while the tunnel is up, NetworkManager forwards every name to the
    // DNS server the responder handed out (10.78.0.1) and to no other (but, with the kill switch
    // on, the block's server after it, on loopback, which answers nothing), and no lookup leaves
    // by the local network, kill switch on or off; the tunnel's resolver answers (10.78.0.77).
    // Where this kernel has no ESP, the sandbox's bridge carries what NetworkManager's dnsmasq
    // sends on the tunnel's device into the user-space tunnel, as kernel IPsec would. Last:
    // NetworkManager resolves through dnsmasq from here on.
    void lookupsGoThroughTheTunnel_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("kill switch on") << true;
        QTest::newRow("kill switch off") << false;
    }
    void lookupsGoThroughTheTunnel()
    {
        QFETCH(bool, killSwitch);
        QString output;
        const int lookups = m_sandbox.startLookups(&output);
        if (lookups == 77)
            QSKIP(qPrintable(output));
        QVERIFY2(lookups == 0, qPrintable(output));
        const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        QCOMPARE(m_sandbox.lookup(QStringLiteral("before-%1.example.test").arg(tag)).trimmed(), QStringLiteral("10.77.0.77"));
        QVERIFY(startResponder(VpnTestBed::email));
        const qsizetype printedBefore = m_printed.size();
        connectAsTheAppDoes(killSwitch);
        QTRY_COMPARE_WITH_TIMEOUT(store().status(), int(StoreVM::Connected), 60000);

        // Lookups the client sends in the clear (from its own addresses on the local network, or
        // to the local network's resolver), and a marker (pings to the gateway) that shows the
        // capture runs.
        const QString clear = QStringLiteral("port 53 and (host 10.77.0.2 or host fd77::2 or src host 10.77.0.1 or "
                                             "src host fd77::1)");
        const QString marker = QStringLiteral("icmp and dst host 10.77.0.2");
        QCOMPARE(m_sandbox.run({"capture-start", QStringLiteral("(%1) or (%2)").arg(clear, marker)}), 0);
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker));
        QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.resolvers().trimmed(),
                                  killSwitch ? QStringLiteral("10.78.0.1\n127.0.0.9") : QStringLiteral("10.78.0.1"), 10000);
        QCOMPARE(m_sandbox.lookup(QStringLiteral("up-%1.example.test").arg(tag)).trimmed(), QStringLiteral("10.78.0.77"));
        QVERIFY(m_sandbox.markCapture(QStringLiteral("10.77.0.2"), marker)); // everything sent before it is in
        QCOMPARE(m_sandbox.captured(clear), 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_printed.mid(printedBefore).filter(QStringLiteral("every name is looked up by its DNS servers, 10.78.0.1")).size(), 1,
            10000);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkManagerIkev2EndToEnd)
#include "tst_NetworkManagerIkev2EndToEnd.moc"
