// What the profile, the protocol chooser and the referral screen derive from the app state,
// and the protocol change against the simulated tunnel.
#include "account/ProfileVM.h"
#include "account/ReferralVM.h"
#include "platform/UserDefaults.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "support/VpnTestBed.h"
#include "vpn/VpnService.h"

#include <QJsonDocument>
#include <QTest>

// Every test runs against one VpnTestBed; the views below read the app through StoreVM::shared()
// and UserDefaults::standard(), so each test relies on the reset in init to start from the
// fixture's state rather than from what the previous test left.
class tst_AccountViews : public QObject
{
    Q_OBJECT

    VpnTestBed m_bed;

private Q_SLOTS:
    // QtTest calls init before every test function and again before every data row, so each row of
    // a data-driven test gets a fresh reset and locale.
    void init()
    {
        QVERIFY(m_bed.reset());
        // The expected texts in the rows are English, so the locale must be set before any view
        // builds its strings.
        Localization::install(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The referral screen's figures for a user record (none: every field absent).
    void referralDerivations_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("reward");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<bool>("primary");
        const QString discount40 = QStringLiteral("Share your code with a friend: when they sign up with it, you both get points (40 for your friend, 40 for you).");
        // A missing promo code reads as a single space, not an empty string; "empty record"
        // expects the same, so an absent user and a record with no fields look alike here.
        QTest::newRow("no user") << QByteArray() << " " << "Points: 0" << "40" << discount40 << false;
        QTest::newRow("empty record") << QByteArray("{}") << " " << "Points: 0" << "40" << discount40 << false;
        QTest::newRow("lower-case code") << QByteArray(R"({"promocode":"abc12"})") << "ABC12" << "Points: 0" << "40" << discount40 << false;
        // The balance is cut toward zero rather than rounded or floored: 12.9 gives 12, and -3.7
        // gives -3, not -4.
        QTest::newRow("12.9 points") << QByteArray(R"({"balance":12.9})") << " " << "Points: 12" << "40" << discount40 << false;
        QTest::newRow("-3.7 points") << QByteArray(R"({"balance":-3.7})") << " " << "Points: -3" << "40" << discount40 << false;
        // A balance beyond the 64-bit range is clamped to the largest qint64, 9223372036854775807,
        // rather than wrapping or failing.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"balance":1e30})") << " " << "Points: 9223372036854775807" << "40"
                                        << discount40 << false;
        // A reward from the record replaces the default 40 in the reward text and in both places
        // in the sentence.
        QTest::newRow("own reward") << QByteArray(R"({"promocodeGiveBall":75})") << " " << "Points: 0" << "75"
                                    << QStringLiteral("Share your code with a friend: when they sign up with it, you both get points (75 for your friend, 75 for you).")
                                    << false;
        QTest::newRow("primary referrer") << QByteArray(R"({"primaryReferral":true})") << " " << "Points: 0" << "40" << discount40 << true;
        QTest::newRow("not primary") << QByteArray(R"({"primaryReferral":false})") << " " << "Points: 0" << "40" << discount40 << false;
    }
    void referralDerivations()
    {
        QFETCH(QByteArray, user);
        // An empty byte array stands for no user at all (nullopt), which differs from "{}", a
        // record whose every field is absent.
        StoreVM::shared().setUser(user.isEmpty() ? std::nullopt : UserDTO::fromJson(QJsonDocument::fromJson(user).object()));
        // The view is created only after the user is set, so it sees this row's user whether it
        // reads the store at construction or on each call.
        ReferralVM vm;
        QTEST(vm.myCode(), "code");
        QTEST(vm.points(), "points");
        QTEST(vm.rewardText(), "reward");
        QTEST(vm.discountDescription(), "discount");
        QTEST(vm.primaryReferrer(), "primary");
    }

    // Sharing logs one event with the user's id and leaves the screen as it was.
    void shareLogsOneEvent()
    {
        m_bed.signIn();
        ReferralVM vm;
        vm.shareCode();
        // The whole list is compared, so a second event or a different name fails the test.
        QCOMPARE(m_bed.eventNames(), QStringList{"share_refferal"});
        // Each recorded event is a pair of name and parameters; "u1" is the id that signIn gives
        // the signed-in user.
        QCOMPARE(m_bed.events.first().second.value("hashid").toString(), QStringLiteral("u1"));
        QCOMPARE(m_bed.toasts, QStringList{"Code copied"});
    }

    void protocolNames_data()
    {
        QTest::addColumn<int>("tunnel");
        QTest::addColumn<QString>("name");
        // The enum goes through an int column, and TunnelType(tunnel) converts it back before the
        // lookup.
        QTest::newRow("StillPass") << int(TunnelType::stillpass) << "Gamma";
        QTest::newRow("OpenVPN") << int(TunnelType::openvpn) << "Delta";
        QTest::newRow("IKEv2") << int(TunnelType::ikev2) << "Alpha";
    }
    void protocolNames()
    {
        QFETCH(int, tunnel);
        QTEST(ProfileVM::protocolDisplayName(TunnelType(tunnel)), "name");
    }

    void messengerButtonByRegion_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("shown");
        QTest::newRow("RU") << "RU" << true;
        // The region check ignores case: "RU" and "ru" both show the button.
        QTest::newRow("ru") << "ru" << true;
        QTest::newRow("EN") << "EN" << false;
        QTest::newRow("UA") << "UA" << false;
    }
    void messengerButtonByRegion()
    {
        QFETCH(QString, region);
        QTEST(ProfileVM::showsMessengerButton(region), "shown");
    }

    // The referral tile is left out only while the service says it is under review.
    void actionTiles_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("actions");
        // QStringList comparison is ordered, so the tiles must also come in this order.
        const QStringList all{"referral", "unlink", "logout", "deleteAccount"};
        QTest::newRow("no settings") << QByteArray() << all;
        QTest::newRow("no flag") << QByteArray("{}") << all;
        QTest::newRow("false") << QByteArray(R"({"appleModeration":false})") << all;
        QTest::newRow("true") << QByteArray(R"({"appleModeration":true})") << QStringList{"unlink", "logout", "deleteAccount"};
    }
    void actionTiles()
    {
        QFETCH(QByteArray, config);
        // With no config the store's config is left as the reset left it, which must give the same
        // tiles as an explicit false.
        if (!config.isEmpty())
            StoreVM::shared().config = SystemDataDTO::fromJson(QJsonDocument::fromJson(config).object());
        ProfileVM vm;
        QStringList actions;
        // Each row is a map; only its "action" key is compared.
        for (const QVariant& row : vm.actionRows())
            actions << row.toMap().value("action").toString();
        QTEST(actions, "actions");
    }

    // A pick while connected stops the tunnel at once and stores the choice 0.3 s later.
    void pickWhileConnectedStopsAndStores()
    {
        m_bed.signIn();
        m_bed.chooseOptimal();
        VpnService& vpn = m_bed.readyService();
        vpn.connect();
        StoreVM& store = StoreVM::shared();
        // The simulated tunnel connects asynchronously, hence the wait of up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), int(StoreVM::Connected), 10000);
        QCOMPARE(store.tunnel(), TunnelType::openvpn);

        // The ProfileVM is a temporary that is gone after this line, yet the test expects the
        // delayed change to arrive anyway.
        ProfileVM().selectTunnel(int(TunnelType::ikev2));
        // Right after the pick the tunnel type is unchanged; it changes only after the delay.
        QCOMPARE(store.tunnel(), TunnelType::openvpn);
        QTRY_COMPARE_WITH_TIMEOUT(store.status(), int(StoreVM::Disconnected), 10000);
        QTRY_COMPARE(store.tunnel(), TunnelType::ikev2);
        // The choice is stored under its display spelling "IKEv2", not as the enum's number.
        QCOMPARE(UserDefaults::standard().string(StoreKeys::tunnelType).value_or(QString()), QStringLiteral("IKEv2"));
        QVERIFY(!vpn.hasConnectedTunnel());
    }

    // A pick while disconnected stops nothing and still waits 0.3 s; the last pick wins.
    void picksWhileDisconnected()
    {
        StoreVM& store = StoreVM::shared();
        const ProfileVM chooser;
        // Three picks in one turn of the event loop: each one restarts the wait, so only the last
        // is applied.
        chooser.selectTunnel(int(TunnelType::ikev2));
        chooser.selectTunnel(int(TunnelType::stillpass));
        chooser.selectTunnel(int(TunnelType::ikev2));
        // Straight after the picks nothing is applied yet; the store still has the default
        // openvpn.
        QCOMPARE(store.tunnel(), TunnelType::openvpn);
        QTRY_COMPARE(UserDefaults::standard().string(StoreKeys::tunnelType).value_or(QString()), QStringLiteral("IKEv2"));
        // The store's tunnel is checked 50 ms after the stored value appears, leaving room for it
        // to follow that value.
        QTest::qWait(50);
        QCOMPARE(store.tunnel(), TunnelType::ikev2);
        // No tunnel was running, so the pick starts nothing and the status stays Disconnected.
        QCOMPARE(store.status(), int(StoreVM::Disconnected));
    }
};

// QTEST_MAIN creates a full application object, unlike the GUI-less main of the Apple test.
QTEST_MAIN(tst_AccountViews)
#include "tst_AccountViews.moc"
