/*
 * Checks how HomeVM turns the shared StoreVM state and NotificationCenter posts into what the home
 * screen shows: the status title, symbol, two colours and busy flag, the server row, and the
 * signals that ask for the arcs to turn or for the server list. Each test gets a fresh fixture
 * from init and cleanup. Where the change itself should be seen, the HomeVM is built before the
 * store is changed; otherwise it is built after. The last test also drives a real VpnService
 * through VpnTestBed, to show that appearing on screen takes over a tunnel the state missed.
 */
#include "ScreensFixture.h"
#include "platform/NotificationCenter.h"
#include "screens/HomeVM.h"
#include "shell/components/Color.h"
#include "state/Localization.h"
#include "support/VpnTestBed.h"
#include "vpn/VpnService.h"

#include <QSignalSpy>
#include <QTest>

// What the home screen shows of the status and the server choice, and how it hears the
// two notifications.
class tst_HomeVM : public QObject
{
    Q_OBJECT

    ScreensFixture m_fixture;
    // Only the tunnel test uses the bed, and it resets the bed itself there, so the other tests
    // never touch it.
    VpnTestBed m_bed;

    // The checks right after each call rely on the observers having run by the time post returns.
    // The default empty userInfo is what the "no user info" rotation row sends.
    static void post(const QString& name, const QVariantMap& userInfo = {})
    {
        NotificationCenter::defaultCenter().post(name, userInfo);
    }

private Q_SLOTS:
    void init() { m_fixture.start(); }
    void cleanup() { m_fixture.stop(); }

    // Statuses 0, 1, 4 and any unknown value such as 9 all fall back to the disconnected face.
    // Only 2 and 5 are busy, and they share the orange colours; only 3 shows the filled shield.
    void status_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("busy");
        QTest::newRow("0 invalid") << 0 << "DISCONNECTED" << "shield.slash.fill" << "1c4cfe" << "0e78cc" << false;
        QTest::newRow("1 disconnected") << 1 << "DISCONNECTED" << "shield.slash.fill" << "1c4cfe" << "0e78cc" << false;
        QTest::newRow("2 connecting") << 2 << "CONNECTING" << "shield.slash.fill" << "d08602" << "ff9b00" << true;
        QTest::newRow("3 connected") << 3 << "CONNECTED" << "shield.fill" << "1da812" << "21ce10" << false;
        QTest::newRow("4 reasserting") << 4 << "DISCONNECTED" << "shield.slash.fill" << "1c4cfe" << "0e78cc" << false;
        QTest::newRow("5 disconnecting") << 5 << "DISCONNECTING" << "shield.slash.fill" << "d08602" << "ff9b00" << true;
        QTest::newRow("unknown 9") << 9 << "DISCONNECTED" << "shield.slash.fill" << "1c4cfe" << "0e78cc" << false;
    }
    void status()
    {
        QFETCH(int, status);
        QFETCH(QString, key);
        QFETCH(QString, symbol);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, busy);
        // The VM exists before the change, so the spy sees exactly the statusChanged signals that
        // one setStatus causes. Two signals for one change would fail the count below.
        HomeVM vm;
        QSignalSpy changes(&vm, &HomeVM::statusChanged);
        StoreVM::shared().setStatus(status);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(vm.statusTitleKey(), key);
        QCOMPARE(vm.statusSymbol(), symbol);
        QCOMPARE(vm.firstColor(), colorFromHex(first));
        QCOMPARE(vm.secondColor(), colorFromHex(second));
        QCOMPARE(vm.busy(), busy);
    }

    // The server row's face for each combination of choice and optimal flag.
    void serverRow_data()
    {
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<bool>("groupHasCode");
        QTest::addColumn<bool>("withOptimal");
        QTest::addColumn<bool>("isOptimal");
        QTest::addColumn<int>("row"); // HomeVM::ServerRow
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("code");
        // The fallback title goes through the same lookup the VM uses, so the expectation holds
        // whatever strings are loaded.
        const QString choose = localized(QStringLiteral("choose.server"));
        const int none = int(HomeVM::ServerRow::none), group = int(HomeVM::ServerRow::group),
                  optimal = int(HomeVM::ServerRow::optimal);
        QTest::newRow("nothing") << false << false << false << false << none << choose << false << "";
        QTest::newRow("group") << true << true << true << false << group << "Germany" << true << "DE";
        QTest::newRow("group without code") << true << false << false << false << group << "Germany" << false << "";
        QTest::newRow("optimal") << true << true << true << true << optimal << "Finland" << true << "FI";
        // A set optimal flag outweighs a selected group. With no optimal server stored there is
        // nothing to show, not even Germany.
        QTest::newRow("optimal flag, no server") << true << true << false << true << none << choose << false << "";
    }
    void serverRow()
    {
        QFETCH(bool, withGroup);
        QFETCH(bool, groupHasCode);
        QFETCH(bool, withOptimal);
        QFETCH(bool, isOptimal);
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(bool, picture);
        QFETCH(QString, code);
        StoreVM& store = StoreVM::shared();
        HomeVM vm;
        QSignalSpy changes(&vm, &HomeVM::serverRowChanged);
        // The optimal server is stored first, the group next and the flag last. Since each setter
        // may emit, the test asks only that serverRowChanged fired, not how often.
        if (withOptimal)
            store.setOptimalServer(ServerDTO::fromJson(QJsonObject{{"country", "Finland"}, {"countryCode", "FI"}}));
        if (withGroup) {
            QJsonObject json{{"country", "Germany"}};
            if (groupHasCode)
                json.insert("countryCode", "DE");
            store.setSelectedServer(ScreensFixture::group(json));
        }
        store.setIsOptimal(isOptimal);
        QVERIFY(!changes.isEmpty());
        QCOMPARE(int(vm.serverRow()), row);
        QCOMPARE(vm.serverTitle(), title);
        QCOMPARE(vm.hasPicture(), picture);
        QCOMPARE(vm.pictureCode(), code);
    }

    // Only a Bool "isConnecting" turns the arcs; over and over while the status is busy.
    void rotation_data()
    {
        // repeatForever is true only when isConnecting is true and the status is busy (2 or 5);
        // while idle the arcs turn once. The text and number rows would read as true through
        // QVariant::toBool, so they show that the VM checks the value's type first.
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("isConnecting");
        QTest::addColumn<bool>("repeatForever");
        QTest::newRow("true while connecting") << QVariantMap{{"isConnecting", true}} << 2 << 1 << true << true;
        QTest::newRow("true while disconnecting") << QVariantMap{{"isConnecting", true}} << 5 << 1 << true << true;
        QTest::newRow("true while idle") << QVariantMap{{"isConnecting", true}} << 1 << 1 << true << false;
        QTest::newRow("false while connected") << QVariantMap{{"isConnecting", false}} << 3 << 1 << false << false;
        QTest::newRow("no user info") << QVariantMap{} << 2 << 0 << false << false;
        QTest::newRow("text") << QVariantMap{{"isConnecting", "true"}} << 2 << 0 << false << false;
        QTest::newRow("number") << QVariantMap{{"isConnecting", 1}} << 2 << 0 << false << false;
    }
    void rotation()
    {
        QFETCH(QVariantMap, userInfo);
        QFETCH(int, status);
        QFETCH(int, count);
        QFETCH(bool, isConnecting);
        QFETCH(bool, repeatForever);
        StoreVM::shared().setStatus(status); // its own "handleUpdateVPNStatus" comes before the VM
        HomeVM vm;
        QSignalSpy rotations(&vm, &HomeVM::rotationRequested);
        post(Notifications::handleUpdateVPNStatus, userInfo);
        QCOMPARE(rotations.size(), count);
        // Without an emission there are no arguments to read. The first argument is isConnecting
        // and the second is repeatForever.
        if (count) {
            QCOMPARE(rotations.first().at(0).toBool(), isConnecting);
            QCOMPARE(rotations.first().at(1).toBool(), repeatForever);
        }
    }

    // A status change reaches the screen through the state's own notification.
    void statusChangeTurnsTheArcs()
    {
        HomeVM vm;
        QSignalSpy rotations(&vm, &HomeVM::rotationRequested);
        // Connecting is a busy status, so the store's own notification carries isConnecting true
        // and the turn repeats, giving {true, true}.
        StoreVM::shared().setStatus(StoreVM::Connecting);
        QCOMPARE(rotations.size(), 1);
        QCOMPARE(rotations.first(), (QVariantList{true, true}));
    }

    void everyShowServerListAsksForAList()
    {
        HomeVM vm;
        // Nothing is deduplicated: each post gives its own push request, even when the posts come
        // back to back.
        QSignalSpy pushes(&vm, &HomeVM::showServerListRequested);
        post(Notifications::showServerList);
        post(Notifications::showServerList);
        QCOMPARE(pushes.size(), 2);
    }

    // Each appearance announces the busy state of the moment.
    void appearanceAnnouncesTheBusyState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isConnecting");
        QTest::newRow("disconnected") << 1 << false;
        QTest::newRow("connecting") << 2 << true;
        QTest::newRow("connected") << 3 << false;
        QTest::newRow("disconnecting") << 5 << true;
    }
    void appearanceAnnouncesTheBusyState()
    {
        QFETCH(int, status);
        QFETCH(bool, isConnecting);
        StoreVM::shared().setStatus(status);
        HomeVM vm;
        // The spy on posted starts after the VM is built, so it counts only what
        // syncStatusOnAppear posts. That is exactly one post, and the VM hears its own post, which
        // gives one rotation.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        QSignalSpy rotations(&vm, &HomeVM::rotationRequested);
        vm.syncStatusOnAppear();
        QCOMPARE(posted.size(), 1);
        const auto n = posted.first().first().value<Notification>();
        QCOMPARE(n.name, Notifications::handleUpdateVPNStatus);
        QCOMPARE(n.userInfo, (QVariantMap{{"isConnecting", isConnecting}}));
        QCOMPARE(rotations.size(), 1);
        QCOMPARE(StoreVM::shared().status(), status); // no tunnel is up: nothing taken over
    }

    // A tunnel that is up while the state says otherwise (a status notification that never
    // came) is taken over when the screen appears.
    void appearanceTakesOverATunnelThatIsUp()
    {
        QVERIFY(m_bed.reset());
        m_bed.signIn();
        // The server address is moved into the loopback range, so the tunnel's endpoint is on this
        // machine.
        QJsonObject server = VpnTestBed::serverJson();
        server.insert("address", "127.0.0.2");
        m_bed.chooseOptimal(server);
        VpnService& vpn = m_bed.readyService();
        StoreVM& store = StoreVM::shared();
        vpn.connect();
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), int(StoreVM::Connected), 10000);
        // Setting the status by hand leaves the real tunnel up while the state says Disconnected.
        // syncStatusOnAppear must correct this mismatch.
        store.setStatus(StoreVM::Disconnected);
        HomeVM vm;
        QSignalSpy changes(&vm, &HomeVM::statusChanged);
        vm.syncStatusOnAppear();
        QCOMPARE(store.status(), int(StoreVM::Connected));
        QCOMPARE(vm.statusTitleKey(), QStringLiteral("CONNECTED"));
        // The VM emits once for the corrected status, so the title change reaches the screen.
        QCOMPARE(changes.size(), 1);
        // Brings the tunnel down and waits for the state to follow, so the next test starts with
        // no tunnel up.
        vpn.disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), int(StoreVM::Disconnected), 10000);
    }
};

// Builds the application object and runs each private slot as a test, with init and cleanup around
// every test function and once per data row.
QTEST_MAIN(tst_HomeVM)
#include "tst_HomeVM.moc"
