#include "platform/netext/OpenVpnProfile.h"

#include <QTest>

// The service's OpenVPN profile as NetworkManager's OpenVPN settings: what a client profile
// holds is taken, and anything that runs a program, names a file or is unknown is refused.
class tst_OpenVpnProfile : public QObject
{
    Q_OBJECT

    static QByteArray ca() { return "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n"; }
    static QByteArray base() { return "client\ndev tun\nproto udp\nremote vpn.example.test 1194\nauth-user-pass\n"; }

private Q_SLOTS:
    void typicalProfile()
    {
        const QByteArray text = "# comment\r\n; another\r\nclient\r\ndev tun\r\nproto tcp\r\n"
                                "remote vpn.example.test 443\r\nremote 2001:db8::1 1195 udp\r\nresolv-retry infinite\r\n"
                                "nobind\r\npersist-key\r\npersist-tun\r\nremote-cert-tls server\r\ncipher AES-256-GCM\r\n"
                                "auth SHA256\r\nkey-direction 1\r\nverb 3\r\nauth-user-pass\r\ncomp-lzo\r\n"
                                "verify-x509-name server.example.test name\r\ntun-mtu 1400\r\nmssfix\r\n"
                                "<ca>\r\n-----BEGIN CERTIFICATE-----\r\nMIIB\r\n-----END CERTIFICATE-----\r\n</ca>\r\n"
                                "<tls-auth>\r\n-----BEGIN OpenVPN Static key V1-----\r\nabcd\r\n-----END OpenVPN Static key V1-----\r\n</tls-auth>\r\n";
        const auto result = OpenVpnProfile::parse(text);
        QVERIFY(std::holds_alternative<OpenVpnProfile>(result));
        const OpenVpnProfile& p = std::get<OpenVpnProfile>(result);
        const QMap<QString, QString> expected{
            {"remote", "vpn.example.test:443:tcp, [2001:db8::1]:1195:udp"},
            {"proto-tcp", "yes"},
            {"remote-cert-tls", "server"},
            {"cipher", "AES-256-GCM"},
            {"auth", "SHA256"},
            {"ta-dir", "1"},
            {"comp-lzo", "adaptive"},
            {"verify-x509-name", "name:server.example.test"},
            {"tunnel-mtu", "1400"},
            {"mssfix", "yes"},
            {"connection-type", "password"},
        };
        QCOMPARE(p.data, expected);
        // The servers as written, with their ports and protocols, for the kill switch to let
        // through: the remote line's own, else the profile's proto line.
        QCOMPARE(p.remotes, (QList<OpenVpnProfile::Remote>{{"vpn.example.test", 443, true}, {"2001:db8::1", 1195, false}}));
        QVERIFY(p.needsPassword);
        QCOMPARE(p.blocks.size(), 2);
        QCOMPARE(p.blocks[0].dataKey, QString("ca"));
        QVERIFY(p.blocks[0].content.startsWith("-----BEGIN CERTIFICATE-----"));
        QCOMPARE(p.blocks[1].dataKey, QString("ta"));
    }

    // A remote line without a port or protocol takes the profile's port and proto lines, and
    // without those OpenVPN's own defaults: the kill switch lets out exactly these.
    void remotesTakeTheDefaults()
    {
        const auto plain = OpenVpnProfile::parse("client\ndev tun\nremote a.example.test\nauth-user-pass\n" + ca());
        QVERIFY(std::holds_alternative<OpenVpnProfile>(plain));
        QCOMPARE(std::get<OpenVpnProfile>(plain).remotes, (QList<OpenVpnProfile::Remote>{{"a.example.test", 1194, false}}));
        const auto set = OpenVpnProfile::parse("client\ndev tun\nport 1195\nproto tcp-client\nremote a.example.test\n"
                                               "remote 192.0.2.1 443 udp\nauth-user-pass\n" + ca());
        QVERIFY(std::holds_alternative<OpenVpnProfile>(set));
        QCOMPARE(std::get<OpenVpnProfile>(set).remotes,
                 (QList<OpenVpnProfile::Remote>{{"a.example.test", 1195, true}, {"192.0.2.1", 443, false}}));
    }

    void connectionType_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("type");
        const QByteArray cert = "<cert>\n-----BEGIN CERTIFICATE-----\nx\n-----END CERTIFICATE-----\n</cert>\n"
                                "<key>\n-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n</key>\n";
        QTest::newRow("password") << base() + ca() << "password";
        QTest::newRow("password and certificate") << base() + ca() + cert << "password-tls";
        QTest::newRow("certificate") << "remote 10.0.0.1\n" + ca() + cert << "tls";
    }
    void connectionType()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, type);
        const auto result = OpenVpnProfile::parse(text);
        QVERIFY(std::holds_alternative<OpenVpnProfile>(result));
        QCOMPARE(std::get<OpenVpnProfile>(result).data.value("connection-type"), type);
        QCOMPARE(std::get<OpenVpnProfile>(result).data.value("remote"), type == "tls" ? QString("10.0.0.1:1194:udp") : QString("vpn.example.test:1194:udp"));
    }

    // Settings that keep the tunnel as strong as the plugin's own defaults are taken as given,
    // and the server's certificate is required to be a server's whether the profile says so
    // or not.
    void strongSettingsAreTaken_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("nothing said of the server's certificate") << QByteArray() << "remote-cert-tls" << "server";
        QTest::newRow("old form, server") << QByteArray("ns-cert-type server\n") << "remote-cert-tls" << "server";
        QTest::newRow("data ciphers") << QByteArray("data-ciphers AES-256-GCM:CHACHA20-POLY1305\n") << "data-ciphers"
                                      << "AES-256-GCM:CHACHA20-POLY1305";
        QTest::newRow("TLS from 1.2") << QByteArray("tls-version-min 1.2 or-highest\n") << "tls-version-min" << "1.2";
        QTest::newRow("TLS at most 1.3") << QByteArray("tls-version-max 1.3\n") << "tls-version-max" << "1.3";
        QTest::newRow("tab between words") << QByteArray("cipher\tAES-128-GCM\n") << "cipher" << "AES-128-GCM";
    }
    void strongSettingsAreTaken()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto result = OpenVpnProfile::parse(base() + lines + ca());
        QVERIFY(std::holds_alternative<OpenVpnProfile>(result));
        const OpenVpnProfile& p = std::get<OpenVpnProfile>(result);
        QCOMPARE(p.data.value(key), value);
        QCOMPARE(p.data.value("remote-cert-tls"), QString("server"));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("directive");
        QTest::addColumn<int>("line");
        QTest::newRow("up script") << base() + "script-security 2\nup /tmp/evil.sh\n" + ca() << "script-security" << 6;
        QTest::newRow("down script") << base() + "down /tmp/evil.sh\n" + ca() << "down" << 6;
        QTest::newRow("plugin") << base() + "plugin /usr/lib/x.so\n" + ca() << "plugin" << 6;
        QTest::newRow("plugin with dashes") << base() + "--plugin /usr/lib/x.so\n" + ca() << "plugin" << 6;
        QTest::newRow("ca from a file") << base() + "ca /etc/ssl/private/x.pem\n" << "ca" << 6;
        QTest::newRow("password from a file") << "remote a.example.test\nauth-user-pass /root/pw\n" + ca() << "auth-user-pass" << 2;
        QTest::newRow("config include") << base() + "config /etc/other.conf\n" + ca() << "config" << 6;
        QTest::newRow("management") << base() + "management 0.0.0.0 7505\n" + ca() << "management" << 6;
        QTest::newRow("unknown") << base() + "frobnicate\n" + ca() << "frobnicate" << 6;
        QTest::newRow("route") << base() + "route 0.0.0.0 0.0.0.0\n" + ca() << "route" << 6;
        QTest::newRow("unknown block") << base() + ca() + "<connection>\nremote x\n</connection>\n" << "<connection>" << 11;
        QTest::newRow("block without pem") << base() + "<ca>\nhello\n</ca>\n" << "ca" << 6;
        QTest::newRow("open block") << base() + "<ca>\n-----BEGIN CERTIFICATE-----\n" << "ca" << 6;
        QTest::newRow("remote with an option") << "remote -x\n" + ca() << "remote" << 1;
        QTest::newRow("port out of range") << base() + "port 70000\n" + ca() << "port" << 6;
        QTest::newRow("dev that is no tunnel") << base() + "dev eth0\n" + ca() << "dev" << 6;
        QTest::newRow("open quote") << base() + "cipher \"AES\n" + ca() << "cipher" << 6;
        // What would weaken the tunnel.
        QTest::newRow("NUL inside a number") << base() + QByteArray("port 1194\0junk\n", 15) + ca() << "port" << 6;
        QTest::newRow("NUL in a comment") << base() + QByteArray("# x\0y\n", 6) + ca() << "#" << 6;
        QTest::newRow("NUL in a block") << base() + QByteArray("<ca>\n-----BEGIN CERTIFICATE-----\nMI\0IB\n-----END CERTIFICATE-----\n</ca>\n", 71) << "ca" << 8;
        QTest::newRow("control character in a name") << base() + "verify-x509-name \"server\x1b[2J\"\n" + ca() << "verify-x509-name" << 6;
        QTest::newRow("line break inside a quote") << base() + "verify-x509-name \"a\x0b" "b\"\n" + ca() << "verify-x509-name" << 6;
        QTest::newRow("C1 control character") << base() + "cipher AES-256-GCM\xc2\x85\n" + ca() << "cipher" << 6;
        QTest::newRow("control character first") << base() + "\x01up /bin/sh\n" + ca() << "U+0001" << 6;
        QTest::newRow("cipher none") << base() + "cipher none\n" + ca() << "cipher" << 6;
        QTest::newRow("cipher NONE") << base() + "cipher NONE\n" + ca() << "cipher" << 6;
        QTest::newRow("none among the data ciphers") << base() + "data-ciphers AES-256-GCM:none\n" + ca() << "data-ciphers" << 6;
        QTest::newRow("fallback none") << base() + "data-ciphers-fallback none\n" + ca() << "data-ciphers-fallback" << 6;
        QTest::newRow("auth none") << base() + "auth none\n" + ca() << "auth" << 6;
        QTest::newRow("TLS at most 1.0") << base() + "tls-version-max 1.0\n" + ca() << "tls-version-max" << 6;
        QTest::newRow("TLS at most 1.1") << base() + "tls-version-max 1.1\n" + ca() << "tls-version-max" << 6;
        QTest::newRow("TLS from 1.0") << base() + "tls-version-min 1.0\n" + ca() << "tls-version-min" << 6;
        QTest::newRow("TLS from 1.1 or highest") << base() + "tls-version-min 1.1 or-highest\n" + ca() << "tls-version-min" << 6;
        QTest::newRow("TLS version that is none") << base() + "tls-version-min TLSv1\n" + ca() << "tls-version-min" << 6;
        QTest::newRow("client certificate as the server's") << base() + "remote-cert-tls client\n" + ca() << "remote-cert-tls" << 6;
        QTest::newRow("old form, client") << base() + "ns-cert-type client\n" + ca() << "ns-cert-type" << 6;
        QTest::newRow("no server") << "client\n" + ca() << "remote" << 0;
        QTest::newRow("no ca") << base() << "ca" << 0;
    }
    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, directive);
        QFETCH(int, line);
        const auto result = OpenVpnProfile::parse(text);
        QVERIFY(std::holds_alternative<OpenVpnProfile::Error>(result));
        const auto& error = std::get<OpenVpnProfile::Error>(result);
        QCOMPARE(error.directive, directive);
        QCOMPARE(error.line, line);
        QVERIFY(!error.reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_OpenVpnProfile)
#include "tst_OpenVpnProfile.moc"
