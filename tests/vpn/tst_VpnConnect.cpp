/*
 * Runs whole connection attempts through VpnService::connect against VpnTestBed's fake REST server
 * and simulated tunnel backend. For each tunnel kind it checks both the country road, which asks
 * the server-for-connect endpoint, and the optimal road, which uses a preset server. It then
 * checks the saved configuration and the options the tunnel is started with. failures() drives
 * each failing attempt through a named setup string, and expects the status to fall back to
 * disconnected with the listed toasts and controller lines. The helpers read the controller's
 * printed lines without the REST client's own lines, and match expected lines as an ordered
 * subsequence.
 */
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnPreferences.h"
#include "platform/secrets/SecretStore.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "support/VpnTestBed.h"
#include "vpn/VpnKeychain.h"
#include "vpn/VpnService.h"

#include <QFile>
#include <QJsonDocument>
#include <QDir>
#include <QTest>

// Whole connection attempts, pressed like the power button: the country road and the
// optimal road for each tunnel kind, what the tunnel is given, and every way an attempt
// fails back to disconnected.
class tst_VpnConnect : public QObject
{
    Q_OBJECT

    VpnTestBed m_bed;

    StoreVM& store() { return StoreVM::shared(); }

    static QVariantMap stillPassOptions(bool obfs)
    {
        QVariantMap o{{"publicKey", "public-key"}, {"address", "10.1.2.3"}, {"port", qint64(51820)},
                      {"login", VpnTestBed::email}, {"tunnelType", "stillpass"}, {"obfsEnabled", obfs}};
        if (obfs) {
            o.insert("obfsUid", "obfs-uid");
            o.insert("obfsPubKey", "obfs-public-key");
        }
        return o;
    }
    // Takes the server by value, so the caller's object is left unchanged.
    static QJsonObject without(QJsonObject server, const QStringList& keys)
    {
        for (const QString& k : keys)
            server.remove(k);
        return server;
    }
    // Returns the default record when nothing was found, after a warning. The assertions on its
    // fields then fail instead of crashing.
    VpnConfigurationRecord saved(const QString& identifier)
    {
        const auto result = VpnPreferences::read(identifier);
        if (result.status != VpnPreferences::ReadStatus::found)
            qWarning() << "nothing saved for" << identifier;
        return result.record;
    }
    // The lines the controller printed: those of the REST client (request paths, usage
    // reports) left out.
    QStringList vpnLines() const
    {
        QStringList lines;
        for (const QString& line : m_bed.printedLines()) {
            // Request paths start with '/' and usage reports end with "send data usage"; every
            // other line counts as the controller's.
            if (!line.startsWith('/') && !line.endsWith("send data usage"))
                lines << line;
        }
        return lines;
    }
    // The given lines among the controller's, in this order.
    bool printedInOrder(const QStringList& expected) const
    {
        // Ordered subsequence match: other lines may come in between. Example: expected {A, C}
        // against A, B, C moves at from 0 to 1 at A, keeps it at B, and reaches 2 at C, so the
        // match holds. Each expected line needs its own occurrence, and C printed before A would
        // fail.
        qsizetype at = 0;
        for (const QString& line : vpnLines()) {
            if (at < expected.size() && line == expected[at])
                ++at;
        }
        return at == expected.size();
    }

private Q_SLOTS:
    // Each case starts from a freshly reset bed; a failed reset fails the case.
    void init() { QVERIFY(m_bed.reset()); }

    void roads_data()
    {
        QTest::addColumn<bool>("optimal");
        QTest::addColumn<TunnelType>("tunnel");
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<bool>("profileAsked");
        // The OpenVPN options: the e-mail serves as both username and password, and cert is the
        // UTF-8 bytes of the profile served below. The non-ASCII character checks that those bytes
        // pass through unchanged.
        const QVariantMap openVpn{{"username", VpnTestBed::email},
                                  {"password", VpnTestBed::email},
                                  {"groupIdentifier", "group.com.quilmex.Korvalent"},
                                  {"cert", QString("client\nremote de1 1194 # é\n").toUtf8()}};
        // profileAsked is true only for OpenVPN, on both roads.
        QTest::newRow("country, StillPass") << false << TunnelType::stillpass << stillPassOptions(false) << false;
        QTest::newRow("country, OpenVPN") << false << TunnelType::openvpn << openVpn << true;
        QTest::newRow("country, IKEv2") << false << TunnelType::ikev2 << QVariantMap() << false;
        QTest::newRow("optimal, StillPass") << true << TunnelType::stillpass << stillPassOptions(false) << false;
        // The optimal road takes the optimal server's own OpenVPN profile.
        QTest::newRow("optimal, OpenVPN") << true << TunnelType::openvpn << openVpn << true;
        QTest::newRow("optimal, IKEv2") << true << TunnelType::ikev2 << QVariantMap() << false;
    }
    void roads()
    {
        QFETCH(bool, optimal);
        QFETCH(TunnelType, tunnel);
        QFETCH(QVariantMap, options);
        QFETCH(bool, profileAsked);
        m_bed.signIn();
        store().setTunnel(tunnel);
        if (optimal) {
            m_bed.chooseOptimal();
        } else {
            m_bed.chooseCountry();
            m_bed.serveServer(VpnTestBed::serverJson());
        }
        // The same profile reply is served for every row, so rows that never ask for it must show
        // zero requests for it.
        m_bed.api.server.setReply("GET", "/openvpn-profile/de1",
                                  {200, QString("client\nremote de1 1194 # é\n").toUtf8(), {{"Content-Type", "text/plain"}}});
        VpnService& vpn = m_bed.readyService();
        vpn.connect();
        // Connecting and "start_vpn" come before any request is answered.
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QCOMPARE(m_bed.eventNames(), QStringList{"start_vpn"});
        QCOMPARE(m_bed.events[0].second.value("vpn_country"), QVariant("Germany"));
        QCOMPARE(m_bed.events[0].second.value("selected_protocol"), QVariant(TunnelTypes::rawValue(tunnel)));
        QVERIFY(m_bed.backend->startRequests().isEmpty());

        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        QCOMPARE(store().lastServerId, QString("s1"));
        QVERIFY(printedInOrder({"CONNECT TO: 10.1.2.3", "connecting", "connected"}));
        QVERIFY(m_bed.toasts.isEmpty());

        const auto asked = m_bed.api.server.requests("GET", "/api/v2/server/server-for-connect");
        // Only the country road asks for a server, with the country and free=false in the query.
        QCOMPARE(asked.size(), optimal ? 0 : 1);
        if (!optimal)
            QCOMPARE(asked[0].query, QByteArray("country=Germany&free=false"));
        QCOMPARE(m_bed.api.server.requests("GET", "/openvpn-profile/de1").size(), profileAsked ? 1 : 0);

        QCOMPARE(m_bed.backend->startRequests().size(), 1);
        const TunnelStartRequest& start = m_bed.backend->startRequests()[0];
        QCOMPARE(start.options, options);
        if (options.contains("port")) {
            // QVariant equality can hold across numeric types, so the exact types are checked
            // separately.
            QCOMPARE(start.options.value("port").typeId(), int(QMetaType::LongLong));
            QCOMPARE(start.options.value("obfsEnabled").typeId(), int(QMetaType::Bool));
        }
        if (options.contains("cert"))
            QCOMPARE(start.options.value("cert").typeId(), int(QMetaType::QByteArray));

        // Both kinds must be saved with a single connect rule for any interface.
        const QList<OnDemandRule> anyInterface{{OnDemandRule::Action::connect, OnDemandRule::InterfaceType::any}};
        // IKEv2 starts the configuration of manager(); the other kinds start that of
        // tunnelManager().
        if (tunnel == TunnelType::ikev2) {
            QCOMPARE(start.configurationIdentifier, vpn.manager()->identifier());
            const VpnConfigurationRecord record = saved(vpn.manager()->identifier());
            // The saved protocol configuration is a variant; get_if yields null unless it holds
            // the IKEv2 alternative.
            const auto* ike = std::get_if<IKEv2Protocol>(&*record.protocolConfiguration);
            QVERIFY(ike);
            QCOMPARE(ike->serverAddress, QString("de1.example.test"));
            QCOMPARE(ike->remoteIdentifier, QString("de1.example.test"));
            QCOMPARE(ike->localIdentifier, QString("de1.example.test"));
            QCOMPARE(ike->username, VpnTestBed::email);
            QCOMPARE(ike->deadPeerDetectionRate, IKEv2Protocol::DeadPeerDetectionRate::medium);
            QVERIFY(ike->useExtendedAuthentication);
            QVERIFY(!ike->disableMOBIKE && !ike->disableRedirect && !ike->enableRevocationCheck && !ike->enablePFS);
            QVERIFY(!ike->useConfigurationAttributeInternalIPSubnet && !ike->disconnectOnSleep);
            QVERIFY(ike->sharedSecretReference.isEmpty());
            // The password is the e-mail, in the secret store; the configuration holds its reference.
            QCOMPARE(SecretStore::shared().read("KEYCHAIN_PASSWORD_KEY").value, VpnTestBed::email.toUtf8());
            QCOMPARE(ike->passwordReference, SecretStore::shared().persistentReference("KEYCHAIN_PASSWORD_KEY").value);
            QVERIFY(!ike->passwordReference.isEmpty());
            QCOMPARE(record.onDemandRules, anyInterface);
            QVERIFY(record.enabled);
            // On-demand follows the kill switch, which this case leaves off;
            // settingsOfTheMomentGoIntoTheAttempt turns it on.
            QVERIFY(!record.onDemandEnabled);
        } else {
            QCOMPARE(start.configurationIdentifier, vpn.tunnelManager()->identifier());
            const VpnConfigurationRecord record = saved(vpn.tunnelManager()->identifier());
            QCOMPARE(record.localizedDescription, QString("Korvalent"));
            const auto* packet = std::get_if<TunnelProviderProtocol>(&*record.protocolConfiguration);
            QVERIFY(packet);
            QCOMPARE(packet->serverAddress, QString("Korvalent"));
            QCOMPARE(packet->providerBundleIdentifier, QString("com.quilmex.Korvalent.StillpassTunnel"));
            QVERIFY(!packet->disconnectOnSleep);
            QVERIFY(packet->providerConfiguration.isEmpty());
            QVERIFY(packet->username.isEmpty() && packet->passwordReference.isEmpty());
            QCOMPARE(record.onDemandRules, anyInterface);
            QVERIFY(record.enabled);
            QVERIFY(!record.onDemandEnabled);
            // The other kind's configuration is not written.
            QCOMPARE(VpnPreferences::read(vpn.manager()->identifier()).status, VpnPreferences::ReadStatus::absent);
        }
    }

    void settingsOfTheMomentGoIntoTheAttempt_data()
    {
        QTest::addColumn<TunnelType>("tunnel");
        QTest::newRow("StillPass") << TunnelType::stillpass;
        QTest::newRow("IKEv2") << TunnelType::ikev2;
    }
    void settingsOfTheMomentGoIntoTheAttempt()
    {
        QFETCH(TunnelType, tunnel);
        m_bed.signIn();
        store().setTunnel(tunnel);
        store().setKillSwitch(true);
        store().setObfs(true);
        // Without a domain, IKEv2 uses the address.
        m_bed.chooseOptimal(without(VpnTestBed::serverJson(), {"domain"}));
        VpnService& vpn = m_bed.readyService();
        vpn.connect();
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));

        // value(0) yields an empty request when no start happened, so the lookups below fail
        // rather than index out of range.
        const QString id = m_bed.backend->startRequests().value(0).configurationIdentifier;
        QVERIFY(saved(id).onDemandEnabled);
        if (tunnel == TunnelType::stillpass) {
            QCOMPARE(m_bed.backend->startRequests()[0].options, stillPassOptions(true));
        } else {
            const VpnConfigurationRecord record = saved(id);
            const auto* ike = std::get_if<IKEv2Protocol>(&*record.protocolConfiguration);
            QVERIFY(ike);
            // The server JSON has no domain here, so the address fills both the server address and
            // the local identifier.
            QCOMPARE(ike->serverAddress, QString("10.1.2.3"));
            QCOMPARE(ike->localIdentifier, QString("10.1.2.3"));
        }

        // A change of the kill switch reaches the saved configuration only at the next attempt,
        // but the backend holds the setting at once: turning it off lifts what it blocks.
        QCOMPARE(m_bed.backend->killSwitchOffs(), 0);
        store().setKillSwitch(false);
        QVERIFY(saved(id).onDemandEnabled);
        QCOMPARE(m_bed.backend->killSwitchOffs(), 1);
        QVERIFY(!m_bed.backend->killSwitch());
        store().setKillSwitch(true);
        QVERIFY(m_bed.backend->killSwitch());
        // Switching the kill switch back on is not counted as another off.
        QCOMPARE(m_bed.backend->killSwitchOffs(), 1);
    }

    void freeCountryIsAskedAsFree()
    {
        m_bed.signIn();
        // true picks the free variant of the country, which the query must report as free=true.
        m_bed.chooseCountry(true);
        m_bed.serveServer(VpnTestBed::serverJson());
        m_bed.readyService().connect();
        QTRY_COMPARE(m_bed.api.server.requests("GET", "/api/v2/server/server-for-connect").size(), 1);
        QCOMPARE(m_bed.api.server.requests("GET", "/api/v2/server/server-for-connect")[0].query,
                 QByteArray("country=Germany&free=true"));
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("optimal");
        QTest::addColumn<TunnelType>("tunnel");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("toastKeys");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("starts");
        // setup names the scenario that failures() builds. Toast keys starting with "vpn." are
        // localized before comparing, other keys are literal text, and a starts value of -1 skips
        // the start count.
        const QString notFound = "vpn.server.not.found";
        const auto sp = TunnelType::stillpass;
        QTest::newRow("server request refused") << false << sp << "server 500" << QStringList{notFound}
                                                << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << 0;
        QTest::newRow("server request answered with an error object")
            << false << sp << "server 404 object" << QStringList{notFound} << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << 0;
        QTest::newRow("server request unanswered") << false << sp << "server drop" << QStringList{notFound}
                                                   << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << 0;
        QTest::newRow("server without a StillPass field")
            << false << sp << "no stillPassv6ObfsUid" << QStringList{notFound}
            << QStringList{"CONNECT TO: 10.1.2.3", "SERVER_STILLPASSS_NOT_FOUND"} << 0;
        QTest::newRow("optimal server without a port")
            << true << sp << "no stillPassv6Port" << QStringList{notFound}
            << QStringList{"CONNECT TO: 10.1.2.3", "SERVER_STILLPASSS_NOT_FOUND"} << 0;
        QTest::newRow("server without an address") << false << sp << "no address" << QStringList{notFound}
                                                    << QStringList{"CONNECT TO: nil", "SERVER_STILLPASSS_NOT_FOUND"} << 0;
        // A missing profile ends the attempt silently. For this row and the next three, printed
        // must match the controller's lines exactly (checked at the end of failures).
        QTest::newRow("OpenVPN server without a profile") << false << TunnelType::openvpn << "no openVpnProfile"
                                                          << QStringList{} << QStringList{"CONNECT TO: 10.1.2.3"} << 0;
        QTest::newRow("OpenVPN profile unanswered")
            << false << TunnelType::openvpn << "profile drop" << QStringList{notFound}
            << QStringList{"CONNECT TO: 10.1.2.3", "FAILDE_GET_OVPN_CONFIG", "CONFIGURATINO_FAILED"} << 0;
        QTest::newRow("OpenVPN profile answered with an error page")
            << false << TunnelType::openvpn << "profile 404" << QStringList{notFound}
            << QStringList{"CONNECT TO: 10.1.2.3", "FAILDE_GET_OVPN_CONFIG", "CONFIGURATINO_FAILED"} << 0;
        QTest::newRow("IKEv2 server without an address") << false << TunnelType::ikev2 << "no address, no domain"
                                                         << QStringList{} << QStringList{"CONNECT TO: nil"} << 0;
        // The server reply is delayed by 300 ms, and the user is cleared while it is pending.
        QTest::newRow("user gone before the server came") << false << sp << "user gone" << QStringList{}
                                                          << QStringList{"CONNECT TO: 10.1.2.3"} << 0;
        // The backend's refusal message becomes the toast, and exactly one start was requested.
        QTest::newRow("packet tunnel start refused") << true << sp << "refuse" << QStringList{"refused by the test"}
                                                     << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << 1;
        // As the simulated run shows it: Linux has no StillPass tunnel, and says what to choose.
        QTest::newRow("StillPass start, as on Linux")
            << true << sp << "linux"
            << QStringList{"Gamma (StillPass) is not available on Linux. Choose Delta (OpenVPN) or Alpha (IKEv2) in "
                           "the profile to connect."}
            << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << 1;
        QTest::newRow("IKEv2 start refused") << true << TunnelType::ikev2 << "refuse" << QStringList{}
                                             << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << 1;
        // The error text depends on the failing read, so for load and save failures only the
        // number of toasts is checked, plus that a toast is not empty.
        QTest::newRow("packet tunnel load fails") << true << sp << "unreadable" << QStringList{"<load error>"}
                                                  << QStringList{} << 0;
        QTest::newRow("IKEv2 load fails") << true << TunnelType::ikev2 << "unreadable" << QStringList{}
                                          << QStringList{} << 0;
        // The tunnel kind is read again when the options are ready: IKEv2 then lacks its own.
        QTest::newRow("IKEv2 chosen while the profile came") << false << TunnelType::openvpn << "switch to IKEv2"
                                                             << QStringList{} << QStringList{"CONNECT TO: 10.1.2.3"} << 0;
        QTest::newRow("packet tunnel save fails") << true << sp << "unwritable" << QStringList{"<save error>"}
                                                  << QStringList{} << 0;
        QTest::newRow("IKEv2 save fails") << true << TunnelType::ikev2 << "unwritable" << QStringList{}
                                          << QStringList{} << 0;
        // The tunnel starts but never comes up: no toast, and the controller prints connecting and
        // then disconnected.
        QTest::newRow("tunnel does not come up") << true << sp << "backend fails" << QStringList{}
                                                 << QStringList{"connecting", "disconnected"} << 1;
        QTest::newRow("no VPN service") << true << sp << "no service"
                                        << QStringList{"No VPN service is available on this system"}
                                        << QStringList{"FAILED_GET_SERVER_FOR_CONNECT"} << -1;
    }
    void failures()
    {
        QFETCH(bool, optimal);
        QFETCH(TunnelType, tunnel);
        QFETCH(QString, setup);
        QFETCH(QStringList, toastKeys);
        QFETCH(QStringList, printed);
        QFETCH(int, starts);
        m_bed.signIn();
        store().setTunnel(tunnel);

        QJsonObject server = VpnTestBed::serverJson();
        // A setup such as "no stillPassv6Port" removes that one field, "stillPassv6Port", from the
        // server JSON.
        if (setup == "no address, no domain")
            server = without(server, {"address", "domain"});
        else if (setup.startsWith("no "))
            server.remove(setup.mid(3));
        if (optimal) {
            m_bed.chooseOptimal(server);
        } else {
            m_bed.chooseCountry();
            // The server reply is delayed by 300 ms only for "user gone". The 300 ms profile delay
            // gives "switch to IKEv2" its window before the profile arrives.
            m_bed.serveServer(server, setup == "user gone" ? 300 : 0);
            TestHttpServer::Reply profile{200, "client\n", {{"Content-Type", "text/plain"}}};
            profile.delayMs = 300;
            m_bed.api.server.setReply("GET", "/openvpn-profile/de1", profile);
        }
        if (setup == "server 500")
            m_bed.api.server.setReply("GET", "/api/v2/server/server-for-connect", {500, "<html>oops</html>"});
        if (setup == "server 404 object")
            m_bed.api.server.setReply("GET", "/api/v2/server/server-for-connect", {404, QJsonDocument(VpnTestBed::serverJson()).toJson()});
        if (setup == "server drop")
            m_bed.api.server.setReply("GET", "/api/v2/server/server-for-connect", {200, {}, {}, 0, true});
        if (setup == "profile 404")
            m_bed.api.server.setReply("GET", "/openvpn-profile/de1", {404, "<h1>no such profile</h1>", {{"Content-Type", "text/html"}}});
        if (setup == "profile drop")
            m_bed.api.server.setReply("GET", "/openvpn-profile/de1", {200, {}, {}, 0, true});
        // The backend is chosen before readyService builds the service.
        if (setup == "no service")
            m_bed.useBackend(QStringLiteral("none"));
        VpnService& vpn = m_bed.readyService();
        if (setup == "refuse")
            m_bed.backend->refuseNextStart({VpnError::Code::connectionFailed, "refused by the test"});
        if (setup == "linux")
            m_bed.backend->setRunsStillPass(false);
        if (setup == "backend fails")
            m_bed.backend->setOutcome(SimulatedTunnelBackend::Outcome::fail);
        if (setup == "unreadable") {
            // A folder where the configuration's file should be.
            const VpnManager* m = tunnel == TunnelType::ikev2 ? static_cast<VpnManager*>(vpn.manager())
                                                              : vpn.tunnelManager();
            QVERIFY(QDir().mkpath(m_bed.preferencesDir() + "/" + m->identifier() + ".json"));
        }
        if (setup == "unwritable") {
            // A plain file used as the parent of the preferences folder makes every save beneath
            // it fail.
            QFile blocker(m_bed.preferencesDir() + "-file");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            VpnPreferences::setDirectory(blocker.fileName() + "/vpn");
        }

        QList<int> written;
        // The lambda captures locals by reference; tying it to this local context object
        // disconnects it when the case returns.
        QObject listening;
        connect(&store(), &StoreVM::statusChanged, &listening, [&] { written << store().status(); });
        vpn.connect();
        // The first status written is Connecting, synchronously inside connect().
        QCOMPARE(written.value(0), int(StoreVM::Connecting));
        if (setup == "user gone")
            store().setUser(std::nullopt);
        if (setup == "switch to IKEv2") {
            QTRY_COMPARE(m_bed.api.server.requests("GET", "/openvpn-profile/de1").size(), 1);
            store().setTunnel(TunnelType::ikev2);
        }
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        // Waits 150 ms to show that no later reply moves the status away from disconnected.
        QTest::qWait(150); // nothing more arrives
        QCOMPARE(store().status(), int(StoreVM::Disconnected));

        QStringList expectedToasts;
        for (const QString& key : toastKeys)
            expectedToasts << (key.startsWith("vpn.") ? localized(key) : key);
        if (setup == "unreadable") {
            // A folder where the configuration's file should be.
            const VpnManager* m = tunnel == TunnelType::ikev2 ? static_cast<VpnManager*>(vpn.manager())
                                                              : vpn.tunnelManager();
            QVERIFY(QDir().mkpath(m_bed.preferencesDir() + "/" + m->identifier() + ".json"));
        }
        // These rows check only the count of toasts, since their text comes from the file system
        // error.
        if (setup == "unwritable" || setup == "unreadable") {
            QCOMPARE(m_bed.toasts.size(), toastKeys.size());
            if (!toastKeys.isEmpty())
                QVERIFY(!m_bed.toasts[0].isEmpty());
        } else {
            QCOMPARE(m_bed.toasts, expectedToasts);
        }
        // On failure, the message lists the controller's lines joined by " | ".
        QVERIFY2(printedInOrder(printed), qPrintable(vpnLines().join(" | ")));
        if (setup == "no openVpnProfile" || setup == "no address, no domain" || setup == "user gone"
            || setup == "switch to IKEv2")
            QCOMPARE(vpnLines(), printed);
        // Rows with -1 skip the check on the number of starts.
        if (starts >= 0)
            QCOMPARE(m_bed.backend->startRequests().size(), starts);
    }

    void corruptPreferencesAreLeftAlone()
    {
        // Unparseable files under other names must survive a connect byte for byte, and must not
        // be taken over as the service's configuration.
        QDir().mkpath(m_bed.preferencesDir());
        for (const QString& name : {"tunnel-old.json", "personal-vpn.json"}) {
            QFile f(m_bed.preferencesDir() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{ not json");
        }
        m_bed.signIn();
        m_bed.chooseOptimal();
        VpnService& vpn = m_bed.readyService();
        // The packet-tunnel manager must not adopt the identifier of the corrupt file.
        QVERIFY(vpn.tunnelManager()->identifier() != "tunnel-old");
        vpn.connect();
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        for (const QString& name : {"tunnel-old.json", "personal-vpn.json"}) {
            QFile f(m_bed.preferencesDir() + "/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("{ not json"));
        }
    }

    void failuresOfOneKindLeaveTheOtherSaved()
    {
        m_bed.signIn();
        m_bed.chooseOptimal();
        store().setTunnel(TunnelType::ikev2);
        VpnService& vpn = m_bed.readyService();
        // First an IKEv2 attempt connects and is stopped, leaving its saved configuration as the
        // reference bytes.
        vpn.connect();
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        vpn.connect(); // stops it
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        QFile personal(m_bed.preferencesDir() + "/" + vpn.manager()->identifier() + ".json");
        QVERIFY(personal.open(QIODevice::ReadOnly));
        const QByteArray before = personal.readAll();
        personal.close();

        store().setTunnel(TunnelType::stillpass);
        // A refused StillPass attempt followed by a successful one must leave the IKEv2 file
        // unchanged.
        m_bed.backend->refuseNextStart({VpnError::Code::connectionFailed, "refused by the test"});
        vpn.connect();
        // The toast shows the refused attempt has finished.
        QTRY_COMPARE(m_bed.toasts.size(), 1);
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        vpn.connect();
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        QVERIFY(personal.open(QIODevice::ReadOnly));
        QCOMPARE(personal.readAll(), before);
    }

    void optionsHandedToTheTunnel()
    {
        const QVariantMap plain{{"a", "text"}, {"b", qint64(1)}, {"c", true}, {"d", QByteArray("x")}};
        // Strings, integers, bools and byte arrays pass through unchanged; a single list value
        // makes the whole conversion fail with nullopt.
        QCOMPARE(VpnService::toProviderOptions(plain), std::optional<QVariantMap>(plain));
        QVariantMap odd = plain;
        odd.insert("e", QVariantList{1, 2});
        QCOMPARE(VpnService::toProviderOptions(odd), std::nullopt);
        QCOMPARE(VpnService::makeStillPassOptions("k", "a", 1, "l", "u", "p", false).size(), 6);
        QCOMPARE(VpnService::makeStillPassOptions("k", "a", 1, "l", "u", "p", true).size(), 8);
    }
};

QTEST_GUILESS_MAIN(tst_VpnConnect)
#include "tst_VpnConnect.moc"
