#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "state/StoreVM.h"
#include "support/VpnTestBed.h"
#include "vpn/KillSwitchBlock.h"
#include "vpn/VpnService.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(VpnStatus)

// Connecting while the kill switch's block keeps the service out of reach: the tunnel comes
// back from what the backend kept, signed in or not, or the user is told how to get out; the
// block is shown while it holds and can be lifted from the program. Over the simulated
// backend, which keeps a block as the system would.
class tst_KillSwitchBlock : public QObject
{
    Q_OBJECT

    VpnTestBed m_bed;

    StoreVM& store() { return StoreVM::shared(); }

    // A connection with the kill switch on, then the tunnel lost: the block holds.
    QString connectThenDrop(VpnService& vpn)
    {
        store().setKillSwitch(true);
        m_bed.chooseOptimal();
        vpn.connect();
        [&] { QTRY_COMPARE(store().status(), int(StoreVM::Connected)); }();
        const QString id = m_bed.backend->startRequests().value(0).configurationIdentifier;
        m_bed.backend->drop(id);
        [&] { QTRY_COMPARE(store().status(), int(StoreVM::Disconnected)); }();
        return id;
    }

private Q_SLOTS:
    void init() { QVERIFY(m_bed.reset()); }

    void connectBringsTheTunnelBackWithoutTheService_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out since") << false;
    }
    void connectBringsTheTunnelBackWithoutTheService()
    {
        QFETCH(bool, signedIn);
        m_bed.signIn();
        VpnService& vpn = m_bed.readyService();
        const QString id = connectThenDrop(vpn);
        QVERIFY(m_bed.backend->blocksTraffic());
        QVERIFY(KillSwitchBlock::shared().holding());
        if (!signedIn)
            store().setAccessToken(QString());
        const qsizetype asked = m_bed.printedLines().size();

        vpn.connect();
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        QCOMPARE(m_bed.backend->resumeRequests(), QStringList{id});
        QCOMPARE(m_bed.backend->startRequests().size(), 1);
        // Not a request to the service.
        for (const QString& line : m_bed.printedLines().mid(asked))
            QVERIFY2(!line.startsWith('/'), qPrintable(line));
        QVERIFY(m_bed.backend->blocksTraffic());
        QVERIFY(!KillSwitchBlock::shared().holding()); // connected: nothing held back
    }

    // Behind a block from the OpenVPN tunnel, the user chose IKEv2: its saved tunnel comes back
    // first; where it ends before it is up (lost, or its configuration invalid), the OpenVPN
    // one is brought back instead, once. A Disconnect then stops that one.
    void theOtherKindComesBackWhenTheChosenOneFails_data()
    {
        QTest::addColumn<VpnStatus>("end");
        QTest::newRow("lost") << VpnStatus::disconnected;
        QTest::newRow("invalid") << VpnStatus::invalid;
    }
    void theOtherKindComesBackWhenTheChosenOneFails()
    {
        QFETCH(VpnStatus, end);
        m_bed.signIn();
        VpnService& vpn = m_bed.readyService();
        store().setTunnel(TunnelType::openvpn);
        const QString openVpn = connectThenDrop(vpn);
        QVERIFY(m_bed.backend->blocksTraffic());
        store().setTunnel(TunnelType::ikev2);
        const QString ikev2 = vpn.manager()->identifier();
        QVERIFY(ikev2 != openVpn);
        m_bed.backend->setKept(ikev2, true);

        m_bed.backend->setOutcome(end == VpnStatus::invalid ? SimulatedTunnelBackend::Outcome::hang
                                                            : SimulatedTunnelBackend::Outcome::fail);
        vpn.connect();
        QCOMPARE(m_bed.backend->resumeRequests(), QStringList{ikev2});
        m_bed.backend->setOutcome(SimulatedTunnelBackend::Outcome::connect);
        if (end == VpnStatus::invalid) {
            QTRY_COMPARE(m_bed.backend->status(ikev2), VpnStatus::connecting);
            m_bed.backend->setStatus(ikev2, end);
        }
        QTRY_COMPARE(m_bed.backend->resumeRequests(), (QStringList{ikev2, openVpn}));
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        QCOMPARE(m_bed.backend->status(openVpn), VpnStatus::connected);

        vpn.disconnect();
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        QTRY_COMPARE(m_bed.backend->status(openVpn), VpnStatus::disconnected);
        QCOMPARE(m_bed.backend->resumeRequests().size(), 2);
    }

    // A tunnel brought back behind the block, the block lifted from the tray while it comes
    // up, then its end (lost, or invalid): that end is final for the resume. A later fresh
    // connection of the same kind, which raises the block again and fails, brings back nothing
    // unasked (the other kind's saved tunnel stays down) and the status goes back at once.
    void freshConnectAfterALiftedResumeBringsNothingBack_data()
    {
        QTest::addColumn<VpnStatus>("end");
        QTest::newRow("brought back, then lost") << VpnStatus::disconnected;
        QTest::newRow("brought back, then invalid") << VpnStatus::invalid;
    }
    void freshConnectAfterALiftedResumeBringsNothingBack()
    {
        QFETCH(VpnStatus, end);
        m_bed.signIn();
        VpnService& vpn = m_bed.readyService();
        store().setTunnel(TunnelType::openvpn);
        const QString openVpn = connectThenDrop(vpn);
        store().setTunnel(TunnelType::ikev2);
        const QString ikev2 = vpn.manager()->identifier();
        m_bed.backend->setKept(ikev2, true);
        // Every tunnel from here on stays coming up until the test ends it.
        m_bed.backend->setOutcome(SimulatedTunnelBackend::Outcome::hang);

        vpn.connect();
        QCOMPARE(m_bed.backend->resumeRequests(), QStringList{ikev2});
        QTRY_COMPARE(m_bed.backend->status(ikev2), VpnStatus::connecting);
        KillSwitchBlock::shared().lift();
        QVERIFY(!m_bed.backend->blocksTraffic());
        if (end == VpnStatus::disconnected)
            m_bed.backend->drop(ikev2);
        else
            m_bed.backend->setStatus(ikev2, end);
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));

        vpn.connect();
        QTRY_COMPARE(m_bed.backend->startRequests().size(), 2);
        QCOMPARE(m_bed.backend->startRequests().last().configurationIdentifier, ikev2);
        QVERIFY(m_bed.backend->blocksTraffic());
        QTRY_COMPARE(m_bed.backend->status(ikev2), VpnStatus::connecting);
        m_bed.backend->drop(ikev2);
        QTRY_COMPARE(store().status(), int(StoreVM::Disconnected));
        QCOMPARE(m_bed.backend->resumeRequests(), QStringList{ikev2});
        QCOMPARE(m_bed.backend->status(openVpn), VpnStatus::disconnected);
    }

    // Nothing kept to bring back (a block of an earlier session, its tunnel gone): the user
    // reads how to lift it, the status goes back, and the tray and the home screen lift it.
    void nothingKeptSaysHowToGetOut()
    {
        VpnService& vpn = m_bed.readyService();
        store().setKillSwitch(true);
        QSignalSpy changes(&KillSwitchBlock::shared(), &KillSwitchBlock::changed);
        m_bed.backend->setBlock(true);
        QVERIFY(KillSwitchBlock::shared().blocking());
        QVERIFY(KillSwitchBlock::shared().holding());
        QVERIFY(!changes.isEmpty());

        vpn.connect();
        QCOMPARE(store().status(), int(StoreVM::Disconnected));
        QCOMPARE(m_bed.toasts.size(), 1);
        QVERIFY2(m_bed.toasts.first().contains("kill switch blocks") && m_bed.toasts.first().contains("Lift the block"),
                 qPrintable(m_bed.toasts.first()));
        QVERIFY(m_bed.backend->startRequests().isEmpty());

        KillSwitchBlock::shared().lift();
        QVERIFY(!m_bed.backend->blocksTraffic());
        QVERIFY(!KillSwitchBlock::shared().holding());
        QCOMPARE(m_bed.backend->killSwitchOffs(), 1);
    }

    // With the kill switch off no block is to hold: one left on the system goes at Connect,
    // and the connection is made the normal way, through the service, without a block.
    void connectWithTheKillSwitchOffLiftsALeftBlock()
    {
        m_bed.signIn();
        VpnService& vpn = m_bed.readyService();
        store().setKillSwitch(false);
        m_bed.backend->setBlock(true);
        m_bed.chooseOptimal();

        vpn.connect();
        QVERIFY(!m_bed.backend->blocksTraffic());
        QTRY_COMPARE(store().status(), int(StoreVM::Connected));
        QVERIFY(m_bed.backend->resumeRequests().isEmpty());
        QCOMPARE(m_bed.backend->startRequests().size(), 1);
        QVERIFY(!m_bed.backend->blocksTraffic());
        QVERIFY(m_bed.toasts.isEmpty());
    }

    // The line (and the tray's words) only where the user should act: never while a tunnel
    // comes up behind its block as it should (a connect takes about as long as here), but
    // once it failed or was lost, the block staying.
    void blockIsShownOnlyOnceTheTunnelIsDown_data()
    {
        QTest::addColumn<SimulatedTunnelBackend::Outcome>("outcome");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("finalStatus");
        QTest::newRow("normal connect") << SimulatedTunnelBackend::Outcome::connect << false << int(StoreVM::Connected);
        QTest::newRow("connect fails") << SimulatedTunnelBackend::Outcome::fail << false << int(StoreVM::Disconnected);
        QTest::newRow("tunnel lost") << SimulatedTunnelBackend::Outcome::connect << true << int(StoreVM::Disconnected);
    }
    void blockIsShownOnlyOnceTheTunnelIsDown()
    {
        QFETCH(SimulatedTunnelBackend::Outcome, outcome);
        QFETCH(bool, dropped);
        QFETCH(int, finalStatus);
        m_bed.signIn();
        VpnService& vpn = m_bed.readyService();
        store().setKillSwitch(true);
        m_bed.chooseOptimal();
        m_bed.backend->connectDelayMs = 1500;
        m_bed.backend->setOutcome(outcome);
        KillSwitchBlock& block = KillSwitchBlock::shared();
        // Every state the screens and the tray were told of while the tunnel came up.
        QList<QPair<int, bool>> shown;
        const QMetaObject::Connection watch = connect(&block, &KillSwitchBlock::changed, this, [&] {
            shown.append({store().status(), block.holding()});
        });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });

        vpn.connect();
        QTRY_VERIFY(m_bed.backend->blocksTraffic());
        if (dropped) {
            QTRY_COMPARE_WITH_TIMEOUT(store().status(), int(StoreVM::Connected), 10000);
            QVERIFY(!block.holding());
            m_bed.backend->drop(m_bed.backend->startRequests().value(0).configurationIdentifier);
        }
        QTRY_COMPARE_WITH_TIMEOUT(store().status(), finalStatus, 10000);
        QVERIFY(m_bed.backend->blocksTraffic());
        for (const auto& [status, holding] : std::as_const(shown)) {
            if (status != StoreVM::Disconnected)
                QVERIFY2(!holding, qPrintable(QStringLiteral("shown at status %1").arg(status)));
        }
        QCOMPARE(block.holding(), finalStatus == StoreVM::Disconnected);
    }

    // A tunnel that keeps coming up behind the block, at a first connect or after a network
    // change, is an outage the user is told of once it lasts, but not at once.
    void aLongOutageIsShown_data()
    {
        QTest::addColumn<bool>("reasserting");
        QTest::newRow("connect that hangs") << false;
        QTest::newRow("connected tunnel reasserting") << true;
    }
    void aLongOutageIsShown()
    {
        QFETCH(bool, reasserting);
        m_bed.signIn();
        VpnService& vpn = m_bed.readyService();
        store().setKillSwitch(true);
        m_bed.chooseOptimal();
        m_bed.backend->setOutcome(reasserting ? SimulatedTunnelBackend::Outcome::connect
                                              : SimulatedTunnelBackend::Outcome::hang);
        KillSwitchBlock& block = KillSwitchBlock::shared();
        QSignalSpy changes(&block, &KillSwitchBlock::changed);

        QElapsedTimer outage;
        vpn.connect();
        if (reasserting) {
            QTRY_COMPARE(store().status(), int(StoreVM::Connected));
            outage.start();
            m_bed.backend->setStatus(m_bed.backend->startRequests().value(0).configurationIdentifier,
                                     VpnStatus::reasserting);
        } else {
            outage.start();
        }
        QTRY_VERIFY(m_bed.backend->blocksTraffic());
        QCOMPARE(store().status(), int(StoreVM::Connecting));
        QVERIFY(!block.holding());
        changes.clear();

        QTRY_VERIFY_WITH_TIMEOUT(block.holding(), KillSwitchBlock::outageDelayMs + 10000);
        QVERIFY(!changes.isEmpty()); // the screens and the tray were told
        // A timer may fire a little early, never much.
        QVERIFY2(outage.elapsed() >= KillSwitchBlock::outageDelayMs * 9 / 10, qPrintable(QString::number(outage.elapsed())));
        QCOMPARE(store().status(), int(StoreVM::Connecting));
    }
};

QTEST_GUILESS_MAIN(tst_KillSwitchBlock)
#include "tst_KillSwitchBlock.moc"
