/*
 * Checks what each write of the connection status does in StoreVM and how its one-second connect
 * counter counts, keeps its count and gives up. initTestCase subscribes once to the status
 * notification and to Toast messages, collecting them into lists, and points data usage at a fake
 * sysfs with a single fake interface. init then gives every case its own defaults file, secret
 * store, preferences folder, simulated backend and fresh shared StoreVM and VpnManager, so no
 * status, timer or setting carries over between rows. Most cases stop the real timer and call
 * connectionTimeout by hand, so the counts they assert do not depend on wall-clock time.
 */
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/netext/VpnManager.h"
#include "platform/netext/VpnPreferences.h"
#include "platform/secrets/SecretStore.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "support/FakeInterfaceList.h"
#include "support/FakeSysfs.h"
#include "vpn/DataUsageService.h"
#include "vpn/VpnService.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>

// What every write of the connection status does, and the connect time-out counter.
class tst_StatusEffects : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the cases, so each one writes its own defaults file and preferences folder inside
    // the one temporary directory.
    int m_case = 0;
    FakeSysfs m_sysfs;
    FakeInterfaceList m_links;
    // Borrowed pointer: ownership passes to the shared TunnelBackend holder in init. The test
    // keeps the pointer only to read the backend's stop requests.
    SimulatedTunnelBackend* m_backend = nullptr;
    // Every isConnecting value carried by the status notification, in the order it arrived.
    QList<QVariant> m_isConnecting;
    QStringList m_toasts;

    StoreVM& store() { return StoreVM::shared(); }
    // Data usage counts as started once the "p_download" key exists in the defaults.
    // everyStatusWrite removes the key first, so only the write under test can add it back.
    bool usageStarted() { return UserDefaults::standard().contains("p_download"); }

    // Writes connecting and takes the counter off its real timer, so that the test ticks it.
    void startCounter()
    {
        store().setStatus(StoreVM::Connecting);
        QVERIFY(store().timer());
        // Stopping the timer keeps the object, so timer() stays non-null and the count only moves
        // when tick() is called.
        store().timer()->stop();
    }
    void tick(int times)
    {
        // Each call stands for one elapsed second of the counter.
        for (int i = 0; i < times; ++i)
            store().connectionTimeout();
    }

private Q_SLOTS:
    void initTestCase()
    {
        NotificationCenter::defaultCenter().observe(Notifications::handleUpdateVPNStatus, this,
                                                    [this](const Notification& n) {
                                                        // The notification must carry exactly one key and no
                                                        // sender object.
                                                        QCOMPARE(n.userInfo.keys(), QStringList{"isConnecting"});
                                                        QVERIFY(!n.object);
                                                        m_isConnecting << n.userInfo.value("isConnecting");
                                                    });
        QObject::connect(&Toast::shared(), &Toast::message, this, [this](const QString& t) { m_toasts << t; });
        // Data usage reads its interface counters under this fake root, not the real system.
        DataUsageService::setSysfsRoot(m_sysfs.root());
        m_links.add({"en0", AF_PACKET, 0, 1000, 500});
        m_links.install();
    }

    void init()
    {
        ++m_case;
        // A new file per case, so defaults written by one row cannot satisfy another.
        UserDefaults::standard().setFilePath(m_dir.filePath(QString("defaults-%1.json").arg(m_case)));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        VpnPreferences::setDirectory(m_dir.filePath(QString("vpn-%1").arg(m_case)));
        m_backend = new SimulatedTunnelBackend;
        // The previous case's backend is released by this call, so m_backend must be reassigned
        // before it.
        TunnelBackend::setShared(std::unique_ptr<TunnelBackend>(m_backend));
        VpnManager::resetSharedForTests();
        // Reset after the backend and preferences folder are replaced, so no status, timer or
        // count survives from the last case.
        StoreVM::resetSharedForTests();
        m_isConnecting.clear();
        m_toasts.clear();
    }

    void everyStatusWrite_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("counterRuns");
        QTest::addColumn<bool>("usageStarts");
        // Status is written as a raw integer. busy is true only for 2 and 5, the counter survives
        // every status except 1, and usage starts only on 3.
        QTest::newRow("0 invalid") << 0 << false << true << false;
        QTest::newRow("1 disconnected") << 1 << false << false << false;
        QTest::newRow("2 connecting") << 2 << true << true << false;
        QTest::newRow("3 connected") << 3 << false << true << true;
        QTest::newRow("4 reasserting") << 4 << false << true << false;
        QTest::newRow("5 disconnecting") << 5 << true << true << false;
    }
    void everyStatusWrite()
    {
        QFETCH(int, status);
        QFETCH(bool, busy);
        QFETCH(bool, counterRuns);
        QFETCH(bool, usageStarts);
        // A counter already running, at tick 4.
        startCounter();
        // Four ticks give the count a value that a fresh counter, starting at 0, cannot have.
        tick(4);
        QTimer* before = store().timer();
        m_isConnecting.clear();
        // Clearing both the notifications and the usage key means everything asserted below comes
        // from this one write.
        UserDefaults::standard().remove("p_download");

        store().setStatus(status);
        QCOMPARE(m_isConnecting, QList<QVariant>{busy});
        QCOMPARE(bool(store().timer()), counterRuns);
        // Connecting replaces the timer (a new period) but keeps the count.
        QCOMPARE(store().timer() == before, counterRuns && status != 2);
        // A surviving counter keeps 4 even when a connecting write replaced its timer; only
        // disconnected returns it to 0.
        QCOMPARE(store().seconds(), counterRuns ? 4 : 0);
        QCOMPARE(usageStarted(), usageStarts);

        // The same value again runs every effect again.
        m_isConnecting.clear();
        store().setStatus(status);
        QCOMPARE(m_isConnecting, QList<QVariant>{busy});
    }

    void counterTicksOnceASecond()
    {
        store().setStatus(StoreVM::Connecting);
        QVERIFY(store().timer());
        QCOMPARE(store().timer()->interval(), 1000);
        QVERIFY(store().timer()->isActive());
        QSignalSpy ticks(&store(), &StoreVM::secondsChanged);
        // Real timer here: waits up to 5000 ms for two ticks of 1000 ms, and the spy checks that
        // each tick emitted secondsChanged exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(store().seconds(), 2, 5000);
        QCOMPARE(ticks.size(), 2);
        // Disconnected drops the timer at once and zeroes the count.
        store().setStatus(StoreVM::Disconnected);
        QVERIFY(!store().timer());
        QCOMPARE(store().seconds(), 0);
    }

    void connectedStopsTheCounterAtTheNextTick()
    {
        startCounter();
        tick(5);
        // Connected neither stops the counter nor clears the count by itself; the next tick does
        // both, without a toast.
        store().setStatus(StoreVM::Connected);
        QCOMPARE(store().seconds(), 5);
        QVERIFY(store().timer());
        tick(1);
        QVERIFY(!store().timer());
        QCOMPARE(store().seconds(), 0);
        QVERIFY(m_toasts.isEmpty());
    }

    void twelfthTickAbandonsAnAttemptStillConnecting()
    {
        // IKEv2 makes the abandon path stop the personal VPN manager, whose identifier is checked
        // below.
        store().setTunnel(TunnelType::ikev2);
        // Called only so that the shared service exists before the counter runs out.
        VpnService::shared();
        store().userAttemptPending = true;
        startCounter();
        // After 11 ticks the attempt is still connecting and no stop has been requested.
        tick(11);
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QVERIFY(m_backend->stopRequests().isEmpty());
        m_isConnecting.clear();

        // The twelfth tick is the one that abandons the attempt.
        tick(1);
        // The controller was asked to stop the IKEv2 tunnel.
        QCOMPARE(m_backend->stopRequests(), QStringList{VpnManager::sharedManager().identifier()});
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        QCOMPARE(m_isConnecting, QList<QVariant>{false});
        QCOMPARE(m_toasts, QStringList{localized("vpn.server.not.found")});
        QVERIFY(!store().timer());
        QCOMPARE(store().seconds(), 0);
        QVERIFY(!store().userAttemptPending);
    }

    // Only a user's attempt that never connected is abandoned. A connecting status that no
    // attempt of the user's stands behind (a tunnel that was up coming back by itself), an
    // attempt that connected once, and every other status stop the counter quietly.
    void twelfthTickGivesUpQuietlyOnAnyOtherStatus_data()
    {
        // userAttempt sets userAttemptPending before the counter starts. The Connected row is
        // turned into a connecting status in the test body.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("userAttempt");
        QTest::newRow("reasserting") << int(StoreVM::Reasserting) << true;
        QTest::newRow("disconnecting") << int(StoreVM::Disconnecting) << true;
        QTest::newRow("invalid") << int(StoreVM::Invalid) << true;
        QTest::newRow("connecting by itself") << int(StoreVM::Connecting) << false;
        QTest::newRow("connecting after connected") << int(StoreVM::Connected) << true;
    }
    void twelfthTickGivesUpQuietlyOnAnyOtherStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, userAttempt);
        store().setTunnel(TunnelType::ikev2);
        VpnService::shared();
        store().userAttemptPending = userAttempt;
        startCounter();
        tick(3);
        store().setStatus(status);
        // Connected keeps the counter until the next tick ends it. A new connecting write then
        // starts from 0, like a dropped tunnel coming back.
        if (status == StoreVM::Connected) {
            // It connected, then dropped and comes back: the counter starts anew.
            tick(1);
            QVERIFY(!store().timer());
            startCounter();
            tick(3);
            status = StoreVM::Connecting;
        }
        // Every row reaches 11 here: 3 ticks plus 8. In the Connected row the restarted counter
        // also had 3 ticks before these 8.
        tick(8);
        QCOMPARE(store().seconds(), 11);
        // Twelfth tick: the counter ends but the status stays as written, with no toast and no
        // stop request.
        tick(1);
        QVERIFY(!store().timer());
        QCOMPARE(store().seconds(), 0);
        // For the Connected row, status now holds Connecting, the value written last.
        QCOMPARE(store().status(), status);
        QVERIFY(m_toasts.isEmpty());
        QVERIFY(m_backend->stopRequests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_StatusEffects)
#include "tst_StatusEffects.moc"
