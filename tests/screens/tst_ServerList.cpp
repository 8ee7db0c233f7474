/*
 * Tests the server list's model and view model against groups placed in the shared StoreVM: which
 * groups become rows, how rows are ordered by ping, which row is lit as the current choice, and
 * when the order is taken anew. The view model's tests select a country or the optimal server,
 * then check the store's choice, the lit row and the analytics events recorded by the fixture,
 * including a stop event when a tunnel is up. Groups are built from country and ping pairs by the
 * groups helper, and every test starts and stops the fixture around itself.
 */
#include "ScreensFixture.h"
#include "platform/NotificationCenter.h"
#include "screens/ServerListModel.h"
#include "screens/ServerListVM.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// The rows of the server list (order, filter, highlight, when they are taken anew) and
// what its actions do to the choice, the connection and the analytics.
class tst_ServerList : public QObject
{
    Q_OBJECT

    ScreensFixture m_fixture;

    // Groups named by their country; a ping of -1 stands for none measured, -2 for no answer.
    using Rows = QList<QPair<QString, double>>;
    // Any negative ping becomes std::nullopt, but only exactly -2 also calls setNoAnswer, so other
    // negative values behave like -1.
    static QList<GroupServerPtr> groups(const Rows& rows)
    {
        QList<GroupServerPtr> list;
        for (const auto& [country, ping] : rows) {
            list << ScreensFixture::group({{"country", country}}, ping < 0 ? std::nullopt : std::optional(ping));
            if (ping == -2)
                list.last()->setNoAnswer();
        }
        return list;
    }

    // Reads the country role of each row from top to bottom, which gives the order as displayed.
    static QStringList countries(const ServerListModel& model)
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.data(model.index(row), ServerListModel::CountryRole).toString();
        return names;
    }

    // Countries of the rows whose SelectedRole is true, in row order; the test data expects at
    // most one.
    static QStringList selectedRows(const ServerListModel& model)
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row), ServerListModel::SelectedRole).toBool())
                names << model.data(model.index(row), ServerListModel::CountryRole).toString();
        }
        return names;
    }

private Q_SLOTS:
    void init() { m_fixture.start(); }
    void cleanup() { m_fixture.stop(); }

    void order_data()
    {
        QTest::addColumn<Rows>("given");
        QTest::addColumn<QStringList>("shown");
        // Worked example: pings 120, none, 45, 45 show as C45 and D45 (the tie keeps input order),
        // then A120, then the unmeasured Bnone.
        QTest::newRow("unmeasured last, equal pings keep their order")
            << Rows{{"A120", 120}, {"Bnone", -1}, {"C45", 45}, {"D45", 45}}
            << QStringList{"C45", "D45", "A120", "Bnone"};
        // A ping of zero counts as measured and comes first; the no-answer and unmeasured groups
        // follow E300 in their input order.
        QTest::newRow("no answer and unmeasured after every measured one, in their order")
            << Rows{{"Adead", -2}, {"B10", 10}, {"Cnone", -1}, {"Dzero", 0}, {"E300", 300}}
            << QStringList{"Dzero", "B10", "E300", "Adead", "Cnone"};
        QTest::newRow("empty") << Rows{} << QStringList{};
    }
    void order()
    {
        QFETCH(Rows, given);
        QFETCH(QStringList, shown);
        StoreVM::shared().setServers(groups(given));
        ServerListModel model;
        // While it lives, the tester checks the model's structural consistency and reports any
        // violation as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(countries(model), shown);
        // count() must agree with the number of rows read through rowCount.
        QCOMPARE(model.count(), shown.size());
    }

    void freeGroupsNeverShow()
    {
        QList<GroupServerPtr> list = groups({{"Paid", 300}, {"Free", 5}});
        // Marking the second group free must leave only Paid in the rows.
        list[1]->setType(GroupServerDTO::ServerType::free);
        StoreVM::shared().setServers(list);
        ServerListModel model;
        QCOMPARE(countries(model), QStringList{"Paid"});
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("selected"); // "": no selection, "-": a group without country
        QTest::addColumn<bool>("isOptimal");
        QTest::addColumn<QStringList>("lit");
        QTest::newRow("same country") << "Spain" << false << QStringList{"Spain"};
        // Country matching ignores letter case.
        QTest::newRow("other letter case") << "SPAIN" << false << QStringList{"Spain"};
        // With the optimal choice on, no row is lit even though the selected group's country
        // matches.
        QTest::newRow("optimal choice on") << "Spain" << true << QStringList{};
        QTest::newRow("unknown country") << "Mars" << false << QStringList{};
        QTest::newRow("no selection") << "" << false << QStringList{};
    }
    void highlight()
    {
        QFETCH(QString, selected);
        QFETCH(bool, isOptimal);
        QFETCH(QStringList, lit);
        StoreVM& store = StoreVM::shared();
        store.setServers(groups({{"Italy", 10}, {"Spain", 20}}));
        ServerListModel model;
        // The model exists before these store changes, so the highlight has to follow the store
        // after construction.
        store.setIsOptimal(isOptimal);
        // The selection is a new group object holding only a country, so a row is lit by country,
        // not by object identity.
        store.setSelectedServer(selected.isEmpty() ? nullptr : ScreensFixture::group({{"country", selected}}));
        QCOMPARE(selectedRows(model), lit);
    }

    // The order is a snapshot: a new ping moves nothing until the rows are taken anew; a
    // change of the choice only moves the highlight.
    void orderIsASnapshot()
    {
        StoreVM& store = StoreVM::shared();
        const QList<GroupServerPtr> list = groups({{"Italy", 10}, {"Spain", 20}});
        store.setServers(list);
        ServerListModel model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // A new ping alone does not reorder the rows.
        list[0]->setPing(500.0);
        QCOMPARE(countries(model), (QStringList{"Italy", "Spain"}));
        store.setSelectedServer(list[1]);
        QCOMPARE(resets.size(), 1); // the choice changed and the order with it
        // Taken anew, Italy's ping of 500 now sorts after Spain's 20.
        QCOMPARE(countries(model), (QStringList{"Spain", "Italy"}));
        store.setSelectedServer(list[0]);
        // The order is already current, so selecting again gives no further reset, only one
        // dataChanged.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changes.size(), 1);
        // The third argument of dataChanged is its role list, which must hold only SelectedRole.
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{ServerListModel::SelectedRole});
        QCOMPARE(selectedRows(model), QStringList{"Italy"});
    }

    void selectCountry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("events");
        // Status codes go in as plain ints; rows 2 and 3 expect stop_vpn before click_country,
        // rows 1 and 5 do not.
        QTest::newRow("disconnected") << 1 << QStringList{"click_country"};
        QTest::newRow("connecting") << 2 << QStringList{"stop_vpn", "click_country"};
        QTest::newRow("connected") << 3 << QStringList{"stop_vpn", "click_country"};
        QTest::newRow("disconnecting") << 5 << QStringList{"click_country"};
    }
    void selectCountry()
    {
        QFETCH(int, status);
        QFETCH(QStringList, events);
        StoreVM& store = StoreVM::shared();
        const QList<GroupServerPtr> list = groups({{"Italy", 10}, {"Spain", 20}});
        store.setServers(list);
        // Optimal state is set first so the test can check that picking a country turns it off and
        // clears the optimal server.
        store.setOptimalServer(ServerDTO::fromJson(QJsonObject{{"country", "Finland"}}));
        store.setIsOptimal(true);
        store.setTunnel(TunnelType::ikev2);
        store.setStatus(status);
        ServerListVM vm;
        // Events logged during setup are dropped so only those from selectServer are compared.
        m_fixture.events.clear();
        vm.selectServer(list[1].get());
        QCOMPARE(m_fixture.eventNames(), events);
        if (events.size() == 2)
            QCOMPARE(m_fixture.events[0].parameters.value("selected_protocol"), QVariant("IKEv2"));
        // The last event, click_country, names the country picked.
        QCOMPARE(m_fixture.events.last().parameters.value("vpn_country"), QVariant("Spain"));
        QVERIFY(!store.isOptimal());
        QCOMPARE(store.optimalServer(), nullptr);
        QCOMPARE(store.selectedServer(), list[1]);
        // vm.rows() is the view model's own model, and only Spain may be lit in it.
        QCOMPARE(selectedRows(*vm.rows()), QStringList{"Spain"});
    }

    void selectOptimal()
    {
        StoreVM& store = StoreVM::shared();
        store.setServers(groups({{"Italy", 10}}));
        store.setSelectedServer(store.servers().first());
        // One current selection and a single candidate for the optimal pick.
        store.setServersForOptimal({ServerDTO::fromJson(QJsonObject{{"country", "Finland"}, {"countryCode", "ZZ"}})});
        ServerListVM vm;
        m_fixture.events.clear();
        vm.selectOptimal();
        QCOMPARE(m_fixture.eventNames(), QStringList{"click_country"});
        // The first tap logs an empty country, since no optimal server has been picked yet.
        QCOMPARE(m_fixture.events[0].parameters.value("vpn_country"), QVariant(QString()));
        QCOMPARE(m_fixture.events[0].parameters.value("server_type"), QVariant("optimal_server"));
        // The pick lands on a later turn of the event loop.
        QVERIFY(!store.isOptimal());
        // QTRY_VERIFY spins the event loop until the deferred pick is applied.
        QTRY_VERIFY(store.isOptimal());
        QVERIFY(store.optimalServer());
        // The pick clears the selected server, so no row is lit.
        QCOMPARE(store.selectedServer(), nullptr);
        QCOMPARE(selectedRows(*vm.rows()), QStringList{});
        // A second tap names the server now chosen.
        m_fixture.events.clear();
        vm.selectOptimal();
        // By now the pick is done, so the tap logs the chosen server's country.
        QCOMPARE(m_fixture.events[0].parameters.value("vpn_country"), QVariant("Finland"));
    }

    void appearanceIsLogged()
    {
        ServerListVM vm;
        vm.logAppear();
        QCOMPARE(m_fixture.eventNames(), QStringList{"click_server"});
        QVERIFY(m_fixture.events[0].parameters.contains("deviceid"));
        QCOMPARE(m_fixture.events[0].parameters.value("hashid"), QVariant("unregistered"));
    }

    // Each tap posts "server.update.ping" and ends its own loading time 3 s later; the rows
    // are taken anew then.
    void refresh()
    {
        StoreVM& store = StoreVM::shared();
        const QList<GroupServerPtr> list = groups({{"Italy", 10}, {"Spain", 20}});
        store.setServers(list);
        ServerListVM vm;
        // Spies on the default centre to catch the ping-update request.
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        // Two changes are expected: on when the tap starts, off when its loading time ends.
        QSignalSpy loading(&vm, &ServerListVM::updatePingAnimationChanged);
        vm.refreshPings();
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().first().value<Notification>().name, Notifications::serverUpdatePing);
        QVERIFY(vm.updatePingAnimation());
        list[0]->setPing(900.0); // a probe reports meanwhile
        // While loading, the rows keep their old order despite the new ping of 900.
        QCOMPARE(countries(*vm.rows()), (QStringList{"Italy", "Spain"}));
        // The timeout is well over the 3 s loading time.
        QTRY_VERIFY_WITH_TIMEOUT(!vm.updatePingAnimation(), 10000);
        QCOMPARE(loading.size(), 2);
        // Once loading ends the rows are taken anew: Italy at 900 falls behind Spain at 20.
        QCOMPARE(countries(*vm.rows()), (QStringList{"Spain", "Italy"}));
    }
};

QTEST_MAIN(tst_ServerList)
#include "tst_ServerList.moc"
