/*
 * Drives VpnService through a VpnTestBed that signs in, chooses servers and sets the tunnel kind.
 * The bed also simulates the tunnel backend and serves the API over a local HTTP server, and it
 * records analytics events, toasts, posted notifications and printed lines. init resets the bed
 * before each test. A test then presses the toggle through connect() and checks what the service
 * asks the backend to start or stop, which events it records, and how StoreVM's status follows the
 * connection status the backend reports. The helper connected() brings a tunnel up and clears the
 * records, so later checks see only what the test itself causes.
 */
#include "platform/NotificationCenter.h"
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnPreferences.h"
#include "screens/DataUsageVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "support/NetextTestHelpers.h"
#include "support/VpnTestBed.h"
#include "vpn/VpnService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The controller around an attempt: the toggle, the status mirror, disconnect and removal,
// a tunnel already up at start, logout, the usage report at the end of a connection and
// the connect time-out.
class tst_VpnLifecycle : public QObject
{
    Q_OBJECT

    VpnTestBed m_bed;

    StoreVM& store() { return StoreVM::shared(); }

    // Signed in, the optimal server chosen, connected over the tunnel kind.
    VpnService& connected(TunnelType tunnel)
    {
        m_bed.signIn();
        m_bed.chooseOptimal();
        store().setTunnel(tunnel);
        VpnService& vpn = m_bed.readyService();
        vpn.connect();
        // Waits at most 5 s; a miss only warns, so the caller's own checks report the failure.
        if (!QTest::qWaitFor([&] { return store().status() == StoreVM::Connected; }, 5000))
            qWarning("never connected");
        // Clearing here leaves only events and lines produced after the tunnel is up.
        m_bed.events.clear();
        m_bed.api.lines.clear();
        return vpn;
    }
    // Each manager's configuration is saved as "<identifier>.json" in the bed's preferences
    // directory; the removal tests watch these files.
    QString fileOf(const VpnManager* m) const { return m_bed.preferencesDir() + "/" + m->identifier() + ".json"; }

private Q_SLOTS:
    // The test fails before it starts if the bed cannot be reset.
    void init() { QVERIFY(m_bed.reset()); }

    void pressWhileUpStops_data()
    {
        QTest::addColumn<TunnelType>("tunnel");
        QTest::newRow("StillPass") << TunnelType::stillpass;
        QTest::newRow("IKEv2") << TunnelType::ikev2;
    }
    void pressWhileUpStops()
    {
        QFETCH(TunnelType, tunnel);
        VpnService& vpn = connected(tunnel);
        // IKEv2 runs on manager(); the packet-tunnel kinds run on tunnelManager().
        VpnManager* m = tunnel == TunnelType::ikev2 ? vpn.manager() : vpn.tunnelManager();
        QVERIFY(m->isEnabled());

        // A second press while connected only stops: one stop_vpn event and one stop request for
        // that manager.
        vpn.connect();
        QCOMPARE(m_bed.eventNames(), QStringList{"stop_vpn"});
        // The event records the protocol by the tunnel type's raw value.
        QCOMPARE(m_bed.events[0].second.value("selected_protocol"), QVariant(TunnelTypes::rawValue(tunnel)));
        QCOMPARE(m_bed.backend->stopRequests(), QStringList{m->identifier()});
        // The status follows the tunnel, not the press.
        QCOMPARE(store().status(), int(StoreVM::Connected));
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        // The API lines include exactly "disconnecting" then "disconnected", once each.
        QCOMPARE(m_bed.api.lines.filter(QRegularExpression("^(disconnecting|disconnected)$")),
                 (QStringList{"disconnecting", "disconnected"}));
        // The kill switch's rule is off in the saved configuration.
        const auto saved = VpnPreferences::read(m->identifier());
        // Stopping saves the configuration with both on-demand and enabled off.
        QVERIFY(!saved.record.onDemandEnabled);
        QVERIFY(!saved.record.enabled);
    }

    // A press while an attempt is under way stops it for good, whichever step it waits on:
    // the pending step does nothing when it completes, and nothing is left to report the
    // stop, so the status is disconnected at once. A new press then starts afresh.
    void pressWhileConnectingStopsTheAttempt_data()
    {
        QTest::addColumn<QString>("waitingFor");
        QTest::addColumn<TunnelType>("tunnel");
        QTest::addColumn<bool>("pressAgain");
        QTest::newRow("the server") << "server" << TunnelType::stillpass << false;
        QTest::newRow("the OpenVPN profile") << "profile" << TunnelType::openvpn << false;
        QTest::newRow("the packet-tunnel configuration") << "load" << TunnelType::stillpass << false;
        QTest::newRow("the IKEv2 configuration") << "load" << TunnelType::ikev2 << false;
        QTest::newRow("the server, then a new press") << "server" << TunnelType::stillpass << true;
    }
    void pressWhileConnectingStopsTheAttempt()
    {
        QFETCH(QString, waitingFor);
        QFETCH(TunnelType, tunnel);
        QFETCH(bool, pressAgain);
        m_bed.signIn();
        store().setTunnel(tunnel);
        if (waitingFor == "load") {
            m_bed.chooseOptimal();
        } else {
            m_bed.chooseCountry();
            // The server answer is delayed 400 ms only when the attempt is meant to wait on it;
            // otherwise it comes at once.
            m_bed.serveServer(VpnTestBed::serverJson(), waitingFor == "server" ? 400 : 0);
            // The profile answer is delayed 400 ms in every row that chooses a country.
            TestHttpServer::Reply profile{200, "client\n", {{"Content-Type", "text/plain"}}};
            profile.delayMs = 400;
            m_bed.api.server.setReply("GET", "/openvpn-profile/de1", profile);
        }
        VpnService& vpn = m_bed.readyService();
        VpnManager* m = tunnel == TunnelType::ikev2 ? static_cast<VpnManager*>(vpn.manager()) : vpn.tunnelManager();
        vpn.connect();
        // A press shows Connecting before any answer arrives.
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        // In the profile row, the second press must land while the profile request is outstanding,
        // so the test waits until it has been made.
        if (waitingFor == "profile")
            QTRY_COMPARE(m_bed.api.server.requests("GET", "/openvpn-profile/de1").size(), 1);

        vpn.connect();
        // The first press records start_vpn and the second stop_vpn.
        QCOMPARE(m_bed.eventNames(), (QStringList{"start_vpn", "stop_vpn"}));
        QCOMPARE(m_bed.backend->stopRequests(), QStringList{m->identifier()});
        // Disconnected at once, without waiting for the backend to report a stop.
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        if (pressAgain) {
            vpn.connect();
            QTRY_COMPARE(store().status(), int(StoreVM::Connected));
            // The new attempt asks for a server again, giving two server requests in total.
            QCOMPARE(m_bed.api.server.requests("GET", "/api/v2/server/server-for-connect").size(), 2);
        }
        // 700 ms covers the 400 ms delays, so any step still pending has completed by now.
        QTest::qWait(700); // past every pending step
        QCOMPARE(store().status(), pressAgain ? int(StoreVM::Connected) : int(StoreVM::Disconnected));
        // The stopped attempt never reaches the backend; only the new press starts a tunnel.
        QCOMPARE(m_bed.backend->startRequests().size(), pressAgain ? 1 : 0);
        QVERIFY(m_bed.toasts.isEmpty());
        // The manager's own connection status agrees with the store's.
        QCOMPARE(m->connection().status(), pressAgain ? VpnStatus::connected : VpnStatus::disconnected);
    }

    // During a network change the tunnel reasserts: the screen shows it coming up, no usage
    // session ends, and a press stops the live tunnel rather than starting a second attempt.
    void reassertingShowsConnectingAndAPressStopsIt()
    {
        VpnService& vpn = connected(TunnelType::stillpass);
        const QString id = vpn.tunnelManager()->identifier();
        m_bed.api.server.clearRequests();
        // The backend reports reasserting for the live tunnel, and the store shows Connecting.
        m_bed.backend->setStatus(id, VpnStatus::reasserting);
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QVERIFY(DataUsageVM::shared().hasSession());

        // As in the usage test, these counters mean 4096 bytes in and 2048 out since the tunnel
        // came up.
        m_bed.links.setCounters("en0", 1000 + 4096, 500 + 2048);
        vpn.connect();
        QCOMPARE(m_bed.eventNames(), QStringList{"stop_vpn"});
        QCOMPARE(m_bed.backend->stopRequests(), QStringList{id});
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        // The single start request is the one connected() made; the press started nothing new.
        QCOMPARE(m_bed.backend->startRequests().size(), 1); // the first connection's only
        // Exactly one usage report follows the stop.
        QTRY_COMPARE(m_bed.api.server.requests("PATCH", "/api/v1/user/fetch-data").size(), 1);
    }

    void pressWhileDisconnectingDoesNothing()
    {
        m_bed.signIn();
        m_bed.chooseOptimal();
        VpnService& vpn = m_bed.readyService();
        // Disconnecting is set on the store directly, without any tunnel behind it.
        store().setStatus(StoreVM::Disconnecting);
        m_bed.events.clear();
        m_bed.posted.clear();
        vpn.connect();
        // Gives queued work time to run before checking that the press did nothing.
        QTest::qWait(100);
        QCOMPARE(store().status(), int(StoreVM::Disconnecting));
        QVERIFY(m_bed.events.isEmpty());
        QVERIFY(m_bed.posted.isEmpty());
        QVERIFY(m_bed.backend->startRequests().isEmpty());
        QVERIFY(m_bed.backend->stopRequests().isEmpty());
    }

    void pressFromInvalidOrReassertingStarts_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("invalid") << int(StoreVM::Invalid);
        QTest::newRow("reasserting") << int(StoreVM::Reasserting);
    }
    void pressFromInvalidOrReassertingStarts()
    {
        QFETCH(int, status);
        m_bed.signIn();
        m_bed.chooseOptimal();
        VpnService& vpn = m_bed.readyService();
        // A store status of Invalid or Reasserting set directly is treated as a state from which a
        // press starts a connection.
        store().setStatus(status);
        vpn.connect();
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
    }

    void pressWithNobodySignedIn_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("no token") << "no token";
        QTest::newRow("token, no user") << "no user";
        QTest::newRow("user without e-mail") << "no email";
    }
    void pressWithNobodySignedIn()
    {
        QFETCH(QString, who);
        // Only the "no token" row skips the API sign-in.
        if (who != "no token")
            m_bed.api.signedIn("token-1");
        // In the "no email" row, a user with an id but no e-mail is set.
        if (who == "no email") {
            UserDTO user;
            user.id = "u1";
            store().setUser(user);
        }
        m_bed.chooseOptimal();
        m_bed.readyService().connect();
        // An incomplete sign-in sends the user to the profile tab instead of connecting.
        QCOMPARE(store().selectedTab(), Tab::profile);
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        QVERIFY(m_bed.events.isEmpty());
        QVERIFY(m_bed.toasts.isEmpty());
    }

    void pressWithoutATarget_data()
    {
        QTest::addColumn<bool>("optimal");
        QTest::newRow("no country chosen") << false;
        // The optimal choice without an optimal server, even with a country selected.
        QTest::newRow("no optimal server yet") << true;
    }
    void pressWithoutATarget()
    {
        QFETCH(bool, optimal);
        m_bed.signIn();
        if (optimal) {
            m_bed.chooseCountry();
            // This row selects a country but leaves no optimal server to use.
            store().setIsOptimal(true);
            store().setOptimalServer(nullptr);
        } else {
            store().setIsOptimal(false);
            store().setSelectedServer(nullptr);
        }
        VpnService& vpn = m_bed.readyService();
        // Every showServerList notification must carry no object and no user info.
        NotificationCenter::defaultCenter().observe(Notifications::showServerList, this, [](const Notification& n) {
            QVERIFY(!n.object);
            QVERIFY(n.userInfo.isEmpty());
        });
        m_bed.posted.clear();
        vpn.connect();
        QCOMPARE(m_bed.toasts, QStringList{localized("choose.server")});
        // The press posts SHOW_SERVER_LIST once, next to the "choose a server" toast.
        QCOMPARE(m_bed.posted, QStringList{"SHOW_SERVER_LIST"});
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        QVERIFY(m_bed.events.isEmpty());
        // Removes the observer so it cannot fire during later tests.
        NotificationCenter::defaultCenter().disconnect(this);
    }

    void targetWithoutCountry()
    {
        m_bed.signIn();
        QJsonObject server = VpnTestBed::serverJson();
        // A server without a country stops the attempt before any event is recorded.
        server.remove("country");
        m_bed.chooseOptimal(server);
        m_bed.readyService().connect();
        QCOMPARE(m_bed.api.lines, QStringList{"SERVER_COUNTRY_NOT_FOUND"});
        QCOMPARE(m_bed.toasts, QStringList{localized("vpn.server.not.found")});
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        QVERIFY(m_bed.events.isEmpty());
    }

    void statusMirror_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("status");
        // Columns are the raw status reported, the line printed and the expected StoreVM status as
        // an int. Invalid (0) is shown as disconnected (1), and reasserting (4) prints "default"
        // and shows as connecting (2).
        QTest::newRow("0 invalid") << 0 << "default" << 1;
        QTest::newRow("1 disconnected") << 1 << "disconnected" << 1;
        QTest::newRow("2 connecting") << 2 << "connecting" << 2;
        QTest::newRow("3 connected") << 3 << "connected" << 3;
        QTest::newRow("4 reasserting") << 4 << "default" << 2;
        QTest::newRow("5 disconnecting") << 5 << "disconnecting" << 5;
    }
    void statusMirror()
    {
        QFETCH(int, reported);
        QFETCH(QString, printed);
        QFETCH(int, status);
        VpnService& vpn = m_bed.readyService();
        // Either configuration's connection is mirrored.
        for (const QString& id : {vpn.manager()->identifier(), vpn.tunnelManager()->identifier()}) {
            // Setting a different status first makes the reported one a real change: connecting
            // before connected, connected before every other status.
            m_bed.backend->setStatus(id, reported == 3 ? VpnStatus::connecting : VpnStatus::connected);
            m_bed.api.lines.clear();
            m_bed.backend->setStatus(id, VpnStatus(reported));
            // Only all-lower-case lines count, so exactly one status word must have been printed.
            QCOMPARE(m_bed.api.lines.filter(QRegularExpression("^[a-z]+$")), QStringList{printed});
            QCOMPARE(store().status(), status);
        }
    }

    void disconnectWithoutAPacketTunnelConfiguration()
    {
        m_bed.signIn();
        m_bed.chooseOptimal();
        // Pressed before the start-up load of the packet tunnel has answered.
        VpnService& vpn = VpnService::shared();
        QVERIFY(!vpn.tunnelManager());
        vpn.connect();
        vpn.disconnect();
        // Waits for the load to finish, then gives the attempt 200 ms more.
        QTRY_VERIFY(vpn.tunnelManager());
        QTest::qWait(200);
        // The attempt waits for the connect time-out; the disconnect did nothing.
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QVERIFY(m_bed.backend->startRequests().isEmpty());
        QVERIFY(m_bed.backend->stopRequests().isEmpty());
    }

    void removeConfiguration()
    {
        VpnService& vpn = connected(TunnelType::ikev2);
        store().setTunnel(TunnelType::stillpass);
        vpn.connect(); // stop the IKEv2 tunnel as StillPass: it keeps running
        store().setTunnel(TunnelType::ikev2);
        QTest::qWait(100);
        // The IKEv2 tunnel survived the press made under StillPass.
        QCOMPARE(store().status(), int(StoreVM::Connected));
        // Save a packet-tunnel configuration as well.
        TunnelProviderProtocol packet;
        packet.providerBundleIdentifier = "com.quilmex.Korvalent.StillpassTunnel";
        vpn.tunnelManager()->setProtocolConfiguration(packet);
        // The packet-tunnel configuration is saved too, so there are two files to remove.
        QVERIFY_NO_VPN_ERROR(NetextTest::save(*vpn.tunnelManager()));
        QVERIFY(QFile::exists(fileOf(vpn.manager())) && QFile::exists(fileOf(vpn.tunnelManager())));

        const qsizetype stopsBefore = m_bed.backend->stopRequests().size();
        vpn.removeConfiguration();
        // Removal sends exactly one stop request.
        QCOMPARE(m_bed.backend->stopRequests().size(), stopsBefore + 1);
        // Removal waits 0.3 s.
        QTest::qWait(100);
        // The first configuration file is still there 100 ms after the call.
        QVERIFY(QFile::exists(fileOf(vpn.manager())));
        // The IKEv2 file disappears later, and by then the packet-tunnel file is gone as well.
        QTRY_VERIFY(!QFile::exists(fileOf(vpn.manager())));
        QVERIFY(!QFile::exists(fileOf(vpn.tunnelManager())));
        QCOMPARE(m_bed.toasts, QStringList{localized("vpn.configuration.success")});
    }

    void removeConfigurationWithNothingSaved()
    {
        // With nothing saved, removal still reports success and stops nothing.
        VpnService& vpn = m_bed.readyService();
        vpn.removeConfiguration();
        QTRY_COMPARE(m_bed.toasts, QStringList{localized("vpn.configuration.success")});
        QVERIFY(m_bed.backend->stopRequests().isEmpty());
    }

    void tunnelUpAtStartIsTakenOver()
    {
        // The backend already reports "personal-vpn" as connected before the service is first
        // created.
        m_bed.backend->setStatus("personal-vpn", VpnStatus::connected);
        VpnService& vpn = VpnService::shared();
        // At once, before any notification.
        QCOMPARE(store().status(), int(StoreVM::Connected));
        QVERIFY(vpn.hasConnectedTunnel());
        // Usage tracking starts for the tunnel found up.
        QVERIFY(DataUsageVM::shared().isRunning());
    }

    void packetTunnelUpAtStartIsSeenOnceLoaded()
    {
        TunnelProviderManager earlier;
        TunnelProviderProtocol packet;
        packet.providerBundleIdentifier = "com.quilmex.Korvalent.StillpassTunnel";
        earlier.setProtocolConfiguration(packet);
        // A packet-tunnel configuration saved and connected before the service exists.
        QVERIFY_NO_VPN_ERROR(NetextTest::save(earlier));
        m_bed.backend->setStatus(earlier.identifier(), VpnStatus::connected);
        VpnService& vpn = VpnService::shared();
        // The status stays disconnected until the packet tunnel's configuration has loaded.
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        QTRY_VERIFY(vpn.tunnelManager());
        // The loaded manager is the saved one, so its connected tunnel is recognised.
        QCOMPARE(vpn.tunnelManager()->identifier(), earlier.identifier());
        QVERIFY(vpn.hasConnectedTunnel());
    }

    void logoutStopsATunnel_data()
    {
        QTest::addColumn<bool>("up");
        QTest::newRow("connected") << true;
        QTest::newRow("disconnected") << false;
    }
    void logoutStopsATunnel()
    {
        QFETCH(bool, up);
        VpnService& vpn = up ? connected(TunnelType::ikev2) : m_bed.readyService();
        store().logout();
        // Logout stops the IKEv2 manager only when a tunnel is up; otherwise nothing is stopped.
        QCOMPARE(m_bed.backend->stopRequests(), up ? QStringList{vpn.manager()->identifier()} : QStringList{});
        if (up)
            QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
    }

    void usageIsReportedWhenTheConnectionEnds()
    {
        VpnService& vpn = connected(TunnelType::stillpass);
        // connected() recorded the chosen server's id.
        QCOMPARE(store().lastServerId, QString("s1"));
        m_bed.api.server.clearRequests();
        // 4 KB in, 2 KB out since the tunnel came up.
        m_bed.links.setCounters("en0", 1000 + 4096, 500 + 2048);
        vpn.connect();
        // One report, when the tunnel is down; disconnecting is no end of the session.
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        // Waits for the printed line that confirms the report.
        QTRY_COMPARE(m_bed.api.lines.count("Success send data usage"), 1);
        const auto reports = m_bed.api.server.requests("PATCH", "/api/v1/user/fetch-data");
        QCOMPARE(reports.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(reports[0].body).object();
        QCOMPARE(body.value("serverId").toString(), QString("s1"));
        QCOMPARE(body.value("downloaded"), QJsonValue(4096));
        QCOMPARE(body.value("uploaded"), QJsonValue(2048));
        // The report is authorised with the signed-in token.
        QVERIFY(reports[0].header("Authorization").endsWith("token-1"));
        // The usage session ends once the report is sent.
        QVERIFY(!DataUsageVM::shared().isRunning());
    }

    void attemptStillConnectingIsAbandonedAtTheTwelfthTick()
    {
        m_bed.signIn();
        m_bed.chooseOptimal();
        store().setTunnel(TunnelType::ikev2);
        VpnService& vpn = m_bed.readyService();
        // The backend leaves the tunnel connecting and never connects it.
        m_bed.backend->setOutcome(SimulatedTunnelBackend::Outcome::hang);
        vpn.connect();
        QTRY_COMPARE(vpn.manager()->connection().status(), VpnStatus::connecting);
        // At 10.5 s the attempt is still connecting and nothing has been shown.
        QTest::qWait(10500);
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QVERIFY(m_bed.toasts.isEmpty());
        // It is abandoned within the next 5 s, with the "server not found" toast and one stop
        // request.
        QTRY_COMPARE_WITH_TIMEOUT(store().status(), int(StoreVM::Disconnected), 5000);
        QCOMPARE(m_bed.toasts, QStringList{localized("vpn.server.not.found")});
        QCOMPARE(m_bed.backend->stopRequests(), QStringList{vpn.manager()->identifier()});
        // The abandoned attempt leaves no timer, and the seconds counter is back at 0.
        QVERIFY(!store().timer());
        QCOMPARE(store().seconds(), 0);
        // The tunnel then reports its stop; the status stays disconnected.
        QTRY_COMPARE(vpn.manager()->connection().status(), VpnStatus::disconnected);
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
    }

    // A tunnel that was up and comes back by itself (the system re-activates it after a drop,
    // or it reasserts after a network change) is left to come back however long that takes:
    // the time-out neither stops it nor clears its on-demand rule, and the kill switch's
    // block is never lifted. When it is up again, the status follows.
    void tunnelComingBackByItselfOutlastsTheTimeOut_data()
    {
        QTest::addColumn<int>("comingBack");
        QTest::newRow("system reconnect") << int(VpnStatus::connecting);
        QTest::newRow("reassert") << int(VpnStatus::reasserting);
    }
    void tunnelComingBackByItselfOutlastsTheTimeOut()
    {
        QFETCH(int, comingBack);
        store().setKillSwitch(true);
        VpnService& vpn = connected(TunnelType::openvpn);
        QCOMPARE(store().status(), int(StoreVM::Connected));
        const QString id = vpn.tunnelManager()->identifier();
        // With the kill switch on, the saved configuration has its on-demand rule enabled.
        QVERIFY(VpnPreferences::read(id).record.onDemandEnabled);
        m_bed.toasts.clear();

        // A system reconnect is a drop to disconnected followed by connecting; a reassert comes
        // straight from connected.
        if (comingBack == int(VpnStatus::connecting))
            m_bed.backend->setStatus(id, VpnStatus::disconnected);
        m_bed.backend->setStatus(id, VpnStatus(comingBack));
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        // A tunnel coming back starts the connect timer like a new attempt.
        QVERIFY(store().timer());
        // Thirteen seconds of the counter, ticked by the test.
        store().timer()->stop();
        for (int i = 0; i < 13 && store().timer(); ++i)
            store().connectionTimeout();
        // The time-out ran out and cleared the timer, but the status stays Connecting.
        QVERIFY(!store().timer());
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QVERIFY(m_bed.toasts.isEmpty());
        QVERIFY(m_bed.backend->stopRequests().isEmpty());
        // The kill switch was never turned off.
        QCOMPARE(m_bed.backend->killSwitchOffs(), 0);
        QVERIFY(VpnPreferences::read(id).record.onDemandEnabled);
        QVERIFY(VpnPreferences::read(id).record.enabled);

        // When the tunnel is up again, the status becomes Connected at once.
        m_bed.backend->setStatus(id, VpnStatus::connected);
        QCOMPARE(store().status(), int(StoreVM::Connected));
    }
};

QTEST_GUILESS_MAIN(tst_VpnLifecycle)
#include "tst_VpnLifecycle.moc"
