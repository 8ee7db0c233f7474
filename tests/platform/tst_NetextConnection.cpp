/*
 * Drives VPN connections through a simulated tunnel backend and checks the statuses they post:
 * full start and stop, scripted failures and drops, stops during a start, refused starts, choosing
 * a backend by name, and following a tunnel that was already up. One observer, registered once,
 * records every vpnStatusDidChange notification into m_posted, along with the connection that sent
 * it and that connection's status when the notification arrives. init gives each case a fresh
 * preferences folder and a fresh backend before it resets the shared manager. Most checks poll
 * with QTRY_* because status changes arrive later from the event loop.
 */
#include "platform/NotificationCenter.h"
#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "platform/netext/VpnManager.h"
#include "platform/netext/VpnPreferences.h"
#include "support/NetextTestHelpers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace NetextTest;

// Connections and tunnel backends: starts, stops, drops and refusals, each status change
// posted with its connection, and the backend chosen by name.
class tst_NetextConnection : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers each case's preferences folder. It is incremented before use, so the first case gets
    // prefs-1.
    int m_case = 0;
    // Owned by the shared TunnelBackend once setShared takes it. It is kept here so the test can
    // script the backend it installed.
    SimulatedTunnelBackend* m_backend = nullptr;
    // Statuses posted, with the connection they came from.
    QList<QPair<VpnConnection*, VpnStatus>> m_posted;

    // The shared personal manager with an enabled, saved IKEv2 configuration.
    VpnManager& savedManager()
    {
        // Fails with qFatal rather than QVERIFY, because QVERIFY can only return from a void
        // function and this one returns a reference.
        VpnManager& m = VpnManager::sharedManager();
        IKEv2Protocol p;
        p.serverAddress = "vpn.example.test";
        m.setProtocolConfiguration(p);
        m.setEnabled(true);
        if (save(m))
            qFatal("save failed");
        return m;
    }
    QList<VpnStatus> postedStatuses() const
    {
        // Drops the connections from m_posted so that a whole sequence can be compared against a
        // list of statuses.
        QList<VpnStatus> list;
        for (const auto& p : m_posted)
            list << p.second;
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registered once for the whole run, so every case's notifications land in the same list.
        // That is why init clears it. The status is read inside the handler, so it is the status
        // at delivery time.
        NotificationCenter::defaultCenter().observe(Notifications::vpnStatusDidChange, this, [this](const Notification& n) {
            auto* c = qobject_cast<VpnConnection*>(n.object.data());
            QVERIFY(c);
            QVERIFY(n.userInfo.isEmpty());
            m_posted.append({c, c->status()});
        });
    }

    void init()
    {
        // A new folder per case keeps files saved by one case from being loaded in the next.
        VpnPreferences::setDirectory(m_dir.filePath(QString("prefs-%1").arg(++m_case)));
        m_backend = new SimulatedTunnelBackend;
        // Non-zero delays make each step arrive separately through the event loop, so "connecting"
        // can be seen before "connected".
        m_backend->connectDelayMs = 50;
        m_backend->disconnectDelayMs = 50;
        TunnelBackend::setShared(std::unique_ptr<TunnelBackend>(m_backend));
        // Runs after the new backend is installed, so the fresh shared manager and its connection
        // work against this case's backend.
        VpnManager::resetSharedForTests();
        m_posted.clear();
    }

    void startReportsEveryStep()
    {
        VpnManager& m = savedManager();
        QCOMPARE(m.connection().status(), VpnStatus::disconnected);
        const QVariantMap options{{"address", "10.0.0.1"}, {"port", 443}};
        QVERIFY_NO_VPN_ERROR(m.connection().startVPNTunnel(options));
        // Nothing is reported from inside the call.
        QVERIFY(m_posted.isEmpty());
        // Polls until both steps have been posted or the QTest timeout expires.
        QTRY_COMPARE(postedStatuses(), (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
        // The notification's object is the manager's own connection, not a copy.
        QCOMPARE(m_posted[0].first, &m.connection());

        QCOMPARE(m_backend->startRequests().size(), 1);
        const TunnelStartRequest& request = m_backend->startRequests()[0];
        QCOMPARE(request.configurationIdentifier, m.identifier());
        QCOMPARE(request.options, options);
        QVERIFY(std::holds_alternative<IKEv2Protocol>(request.protocol));

        // A second start of a tunnel that is up leaves it alone.
        QVERIFY_NO_VPN_ERROR(m.connection().startVPNTunnel());
        QCOMPARE(m_backend->startRequests().size(), 1);

        m.connection().stopVPNTunnel();
        // Waits for the two stop steps on top of the two start steps, 2 + 2 = 4. Then only the
        // last two are compared.
        QTRY_COMPARE(postedStatuses().size(), 4);
        QCOMPARE(postedStatuses().mid(2), (QList<VpnStatus>{VpnStatus::disconnecting, VpnStatus::disconnected}));
    }

    void scriptedOutcomes_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("dropAfter");
        QTest::addColumn<QList<VpnStatus>>("expected");
        // A failed start goes straight from connecting to disconnected, with no disconnecting
        // step.
        QTest::newRow("fails to come up") << int(SimulatedTunnelBackend::Outcome::fail) << false
                                          << QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnected};
        QTest::newRow("drops when up") << int(SimulatedTunnelBackend::Outcome::connect) << true
                                       << QList<VpnStatus>{VpnStatus::connecting, VpnStatus::connected,
                                                           VpnStatus::disconnected};
    }
    void scriptedOutcomes()
    {
        QFETCH(int, outcome);
        QFETCH(bool, dropAfter);
        QFETCH(QList<VpnStatus>, expected);
        VpnManager& m = savedManager();
        // Set before the start, because the backend applies its outcome when it handles the start
        // request.
        m_backend->setOutcome(SimulatedTunnelBackend::Outcome(outcome));
        QVERIFY_NO_VPN_ERROR(m.connection().startVPNTunnel());
        if (dropAfter) {
            // Waits for connected before dropping, so the drop hits a tunnel that is up and not
            // one still coming up.
            QTRY_COMPARE(m.connection().status(), VpnStatus::connected);
            m_backend->drop(m.identifier());
        }
        QTRY_COMPARE(postedStatuses(), expected);
    }

    void stopOfATunnelComingUp()
    {
        VpnManager& m = savedManager();
        // "hang" leaves the tunnel in connecting for as long as the test needs.
        m_backend->setOutcome(SimulatedTunnelBackend::Outcome::hang);
        QVERIFY_NO_VPN_ERROR(m.connection().startVPNTunnel());
        QTRY_COMPARE(m.connection().status(), VpnStatus::connecting);
        m.connection().stopVPNTunnel();
        QTRY_COMPARE(m.connection().status(), VpnStatus::disconnected);
        // A stop during connecting still passes through disconnecting.
        QCOMPARE(postedStatuses(),
                 (QList<VpnStatus>{VpnStatus::connecting, VpnStatus::disconnecting, VpnStatus::disconnected}));
    }

    void stopBeforeTheFirstStepCancelsTheStart()
    {
        VpnManager& m = savedManager();
        QVERIFY_NO_VPN_ERROR(m.connection().startVPNTunnel());
        // Called before control returns to the event loop, so the start's first step has not
        // happened yet.
        m.connection().stopVPNTunnel();
        // 200 ms is well past the 50 ms delays, so any step that had been scheduled would have
        // been posted by now.
        QTest::qWait(200);
        QVERIFY(m_posted.isEmpty());
        QCOMPARE(m.connection().status(), VpnStatus::disconnected);
    }

    void startsThatAreRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing saved") << "unsaved" << int(VpnError::Code::configurationInvalid);
        QTest::newRow("saved disabled") << "disabled" << int(VpnError::Code::configurationDisabled);
        QTest::newRow("backend refuses") << "refuse" << int(VpnError::Code::connectionFailed);
    }
    void startsThatAreRefused()
    {
        QFETCH(QString, setup);
        QFETCH(int, code);
        // "unsaved" skips savedManager, so no file exists for the shared manager.
        VpnManager& m = setup == "unsaved" ? VpnManager::sharedManager() : savedManager();
        if (setup == "disabled") {
            m.setEnabled(false);
            QVERIFY_NO_VPN_ERROR(save(m));
        }
        if (setup == "refuse")
            m_backend->refuseNextStart({VpnError::Code::connectionFailed, "refused"});
        // Unsaved changes do not count: only the saved configuration is started.
        m.setEnabled(true);
        // A refused start returns its error directly, and the status never leaves disconnected.
        const auto error = m.connection().startVPNTunnel();
        QVERIFY(error);
        QCOMPARE(int(error->code), code);
        // Gives any late notification time to arrive before checking that none was posted.
        QTest::qWait(100);
        QVERIFY(m_posted.isEmpty());
        QCOMPARE(m.connection().status(), VpnStatus::disconnected);
    }

    void withoutAVpnServiceEveryStartFails()
    {
        // "none" installs a backend whose name is "unavailable".
        TunnelBackend::setShared(TunnelBackend::create("none"));
        QCOMPARE(TunnelBackend::shared().name(), QString("unavailable"));
        VpnManager& m = savedManager();
        const auto error = m.connection().startVPNTunnel();
        QVERIFY(error);
        QCOMPARE(error->localizedDescription, QString("No VPN service is available on this system"));
        QTest::qWait(100);
        QVERIFY(m_posted.isEmpty());
        QCOMPARE(m.connection().status(), VpnStatus::disconnected);
        // The same backend also offers no tunnel provider.
        QVERIFY(!TunnelBackend::shared().tunnelProviderState("com.quilmex.Korvalent.StillpassTunnel").offered);
    }

    void backendByName_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("name");
        QTest::newRow("simulated") << "simulated" << "simulated";
        QTest::newRow("none") << "none" << "unavailable";
        // The tests' system bus has no NetworkManager on it.
        QTest::newRow("default") << "" << "unavailable";
        // Names are case-sensitive, so "Simulated" is not recognised and falls back to the
        // unavailable backend.
        QTest::newRow("unknown") << "Simulated" << "unavailable";
    }
    void backendByName()
    {
        QFETCH(QString, setting);
        QFETCH(QString, name);
        QCOMPARE(TunnelBackend::create(setting)->name(), name);
    }

    void everyConnectionOfAConfigurationFollowsIt()
    {
        // A tunnel-provider manager that is not the shared one, saved so that loadAll can build a
        // second manager for the same configuration.
        TunnelProviderManager first;
        TunnelProviderProtocol p;
        p.providerBundleIdentifier = "com.quilmex.Korvalent.StillpassTunnel";
        first.setProtocolConfiguration(p);
        first.setEnabled(true);
        QVERIFY_NO_VPN_ERROR(save(first));
        const auto loaded = loadAll();
        QCOMPARE(loaded.size(), 1);
        VpnConnection& other = loaded[0]->connection();
        // The loaded manager has its own connection object, yet it follows the same tunnel.
        QVERIFY(&other != &first.connection());

        QVERIFY_NO_VPN_ERROR(first.connection().startVPNTunnel());
        // Polls the connection that made no start request. When it reaches connected, the starting
        // connection has too.
        QTRY_COMPARE(other.status(), VpnStatus::connected);
        QCOMPARE(first.connection().status(), VpnStatus::connected);
        // The personal manager's connection is another configuration and hears nothing.
        QCOMPARE(VpnManager::sharedManager().connection().status(), VpnStatus::disconnected);
        // Both connections post connecting and connected: 2 × 2 = 4 notifications.
        QCOMPARE(m_posted.size(), 4);
    }

    void aTunnelUpFromBeforeIsSeenAtOnce()
    {
        m_backend->setStatus("personal-vpn", VpnStatus::connected);
        VpnManager::resetSharedForTests();
        // Cleared after the reset, so the check below covers only reading the new connection's
        // status.
        m_posted.clear();
        QCOMPARE(VpnManager::sharedManager().connection().status(), VpnStatus::connected);
        QVERIFY(m_posted.isEmpty());
    }

    // Making a connection does not make the backend (that may load a module and ask a system
    // service). The backend, once in use, gives the connection its status at once: a change
    // it reports later is posted even when nobody had asked the connection yet.
    void aConnectionMadeBeforeTheBackendFollowsIt()
    {
        // Removes the backend entirely, so the manager reset next creates its connection with no
        // backend present.
        TunnelBackend::setShared(nullptr);
        VpnManager::resetSharedForTests();
        m_backend = new SimulatedTunnelBackend;
        m_backend->setStatus("personal-vpn", VpnStatus::connected); // up before the program started
        VpnConnection& connection = VpnManager::sharedManager().connection();
        // Creating the connection did not create or install a backend.
        QVERIFY(!TunnelBackend::isShared());

        TunnelBackend::setShared(std::unique_ptr<TunnelBackend>(m_backend));
        // The same status as the backend already held, so nothing is posted.
        m_backend->setStatus("personal-vpn", VpnStatus::connected); // no change
        m_backend->setStatus("personal-vpn", VpnStatus::disconnected);
        // Only the real change is posted, and it comes from the connection made before the backend
        // existed.
        QCOMPARE(postedStatuses(), QList<VpnStatus>{VpnStatus::disconnected});
        QCOMPARE(m_posted[0].first, &connection);
    }
};

QTEST_GUILESS_MAIN(tst_NetextConnection)
#include "tst_NetextConnection.moc"
