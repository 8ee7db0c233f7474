/*
 * Tests how StoreVM saves and restores the chosen server under the selectedServer key, and how it
 * picks the optimal server. The key holds either a hand-picked group's address or the optimal
 * server's address. init gives each test a fresh settings file in a temporary directory, an
 * in-memory secret store, a reset token store, the German locale, and a console sink that fills
 * m_printed. restart() then rebuilds the shared StoreVM so it restores from whatever the test
 * stored beforehand. Helpers build DTOs with only the fields under test, and data tables write
 * missing values as negative numbers that cell turns into nullopt.
 */
#include "ping/IcmpSocket.h"
#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a group carrying only a ping address; nullopt gives a group with no address, which the
// tests use to check that such groups are skipped.
GroupServerPtr group(std::optional<QString> pingAddress)
{
    auto g = std::make_shared<GroupServerDTO>();
    g->pingAddress = std::move(pingAddress);
    return g;
}

// Builds a server with only the fields the optimal pick reads: address, ping (through setPing),
// load as connectedClientsNow, and country code.
ServerPtr server(std::optional<QString> address, std::optional<double> ping = std::nullopt,
                 std::optional<qint64> load = std::nullopt, std::optional<QString> countryCode = std::nullopt)
{
    auto s = std::make_shared<ServerDTO>();
    s->address = std::move(address);
    s->setPing(ping);
    s->connectedClientsNow = load;
    s->countryCode = std::move(countryCode);
    return s;
}

// Table cells: -1 stands for a missing value.
template <typename T>
std::optional<T> cell(T value)
{
    // Any negative cell becomes nullopt, so cell(-1.0) and cell(-2.0) are both empty while
    // cell(40.0) stays 40. The "no answer" case is marked separately after construction.
    return value < 0 ? std::nullopt : std::optional<T>(value);
}

} // namespace

// The saved choice of country or optimal server, and the pick of the optimal server.
class tst_ServerChoice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Console lines received through the sink since init; the probing test counts them to see how
    // many probes failed to start.
    QStringList m_printed;

    UserDefaults& defaults() { return UserDefaults::standard(); }
    std::optional<QString> savedChoice() { return defaults().string(StoreKeys::selectedServer); }

    // Drops the shared instance and makes a new one, so its constructor reads the settings the
    // test has just written, as it would at application start.
    StoreVM& restart()
    {
        StoreVM::resetSharedForTests();
        return StoreVM::shared();
    }

private Q_SLOTS:
    void init()
    {
        // The old file is removed before the path is set, so no setting from an earlier test is
        // read back.
        QFile::remove(m_dir.filePath("defaults.json"));
        defaults().setFilePath(m_dir.filePath("defaults.json"));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        // A fixed territory makes the region exclusion in the optimal pick predictable;
        // optimalPick overrides it per row.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_printed.clear();
        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
    }
    // The sink lambda captures this, so it is cleared once the test ends.
    void cleanup() { ConsoleLog::setSink({}); }

    // What the arrival of the groups restores, with "kSelectedServer" holding 127.0.0.2.
    void groupsRestoreTheHandPickedCountry_data()
    {
        QTest::addColumn<bool>("optimal");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("selected"); // index into listed, -1: none
        // Two groups share the saved address; the expected selection is index 1, the first match
        // in list order, not index 2.
        QTest::newRow("still listed") << false << QStringList{"127.0.0.3", "127.0.0.2", "127.0.0.2"} << 1;
        QTest::newRow("no longer listed") << false << QStringList{"127.0.0.3"} << -1;
        // With the optimal choice on, a listed address still restores no group, and
        // selectedServerChanged is not emitted.
        QTest::newRow("optimal choice on") << true << QStringList{"127.0.0.2"} << -1;
    }
    void groupsRestoreTheHandPickedCountry()
    {
        QFETCH(bool, optimal);
        QFETCH(QStringList, listed);
        QFETCH(int, selected);
        defaults().setString(StoreKeys::selectedServer, "127.0.0.2");
        if (optimal)
            defaults().setString(StoreKeys::isOptimal, "1");
        StoreVM& store = restart();
        QList<GroupServerPtr> groups;
        for (const QString& a : listed)
            groups << group(a);
        QSignalSpy selections(&store, &StoreVM::selectedServerChanged);
        store.setServers(groups);
        QCOMPARE(store.selectedServer(), selected < 0 ? nullptr : groups[selected]);
        // When the optimal choice is off, the signal fires once even if nothing matched ("no
        // longer listed" expects one emission with a null selection).
        QCOMPARE(selections.size(), optimal ? 0 : 1);
        // The saved address survives even when no group matches it, so a later list can still
        // restore it.
        QCOMPARE(savedChoice(), std::optional<QString>("127.0.0.2")); // kept, or stored again
    }

    void candidatesRestoreTheOptimalServer_data()
    {
        QTest::addColumn<bool>("optimal");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("chosen"); // -1: none
        // Indexes 1 and 2 share the address and index 0 has none, so the expected pick is index 1,
        // the first addressed match.
        QTest::newRow("listed") << true << "127.0.0.9" << 1;
        QTest::newRow("not listed") << true << "127.0.0.7" << -1;
        QTest::newRow("optimal choice off") << false << "127.0.0.9" << -1;
    }
    void candidatesRestoreTheOptimalServer()
    {
        QFETCH(bool, optimal);
        QFETCH(QString, saved);
        QFETCH(int, chosen);
        defaults().setString(StoreKeys::selectedServer, saved);
        if (optimal)
            defaults().setString(StoreKeys::isOptimal, "1");
        StoreVM& store = restart();
        const QList<ServerPtr> servers{server(std::nullopt), server("127.0.0.9"), server("127.0.0.9")};
        QSignalSpy choices(&store, &StoreVM::optimalServerChanged);
        store.setServersForOptimal(servers);
        QCOMPARE(store.optimalServer(), chosen < 0 ? nullptr : servers[chosen]);
        // With the optimal choice on, optimalServerChanged fires once even when no candidate
        // matches and the result is null.
        QCOMPARE(choices.size(), optimal ? 1 : 0);
        QCOMPARE(savedChoice(), std::optional<QString>(saved));
    }

    void choiceWithoutAddressKeepsTheSavedOne()
    {
        StoreVM& store = restart();
        store.setSelectedServer(group("127.0.0.4"));
        QCOMPARE(savedChoice(), std::optional<QString>("127.0.0.4"));
        // A group without an address, a null group and an addressless server must all leave the
        // saved address alone.
        store.setSelectedServer(group(std::nullopt));
        store.setSelectedServer(nullptr);
        store.setOptimalServer(server(std::nullopt));
        QCOMPARE(savedChoice(), std::optional<QString>("127.0.0.4"));
        // The optimal server writes the same key as the hand-picked group, so it replaces
        // 127.0.0.4.
        store.setOptimalServer(server("127.0.0.5"));
        QCOMPARE(savedChoice(), std::optional<QString>("127.0.0.5"));
    }

    // Candidates in list order; the pick is the fastest below the load limit outside the region.
    void optimalPick_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QList<double>>("pings");    // -1: not measured, -2: no answer
        QTest::addColumn<QList<qint64>>("loads");     // -1: unknown
        QTest::addColumn<QStringList>("countries");   // empty text: none
        QTest::addColumn<int>("chosen");              // -1: none
        // The sorted order is index 2 (ping 0), index 1 (ping 40), index 3 (ping 40), then index 0
        // (unmeasured), so index 2 wins.
        QTest::newRow("unmeasured after every measured one")
            << "de_DE" << QList<double>{-1, 40, 0, 40} << QList<qint64>{-1, -1, -1, -1} << QStringList{"", "", "", ""} << 2;
        // The sort order is the same as in the row above, but indexes 0 and 2 carry load 2000, so
        // the fastest one left is index 1.
        QTest::newRow("sorted: 0, 40, 40, missing; full ones skipped")
            << "de_DE" << QList<double>{-1, 40, 0, 40} << QList<qint64>{2000, -1, 2000, -1} << QStringList{"", "", "", ""} << 1;
        // 250 at index 3 beats 300 at index 1; the no-answer and unmeasured entries sort after
        // both.
        QTest::newRow("no answer after every answered one")
            << "de_DE" << QList<double>{-2, 300, -1, 250} << QList<qint64>{-1, -1, -1, -1} << QStringList{"", "", "", ""} << 3;
        // Index 1 is full, and among the servers without a ping, the unmeasured index 0 keeps its
        // place ahead of the no-answer index 2.
        QTest::newRow("unanswered and unmeasured keep their order")
            << "de_DE" << QList<double>{-1, 10, -2} << QList<qint64>{-1, 2000, -1} << QStringList{"", "", ""} << 0;
        // The load limit is exclusive: 2000 is skipped and 1999 qualifies.
        QTest::newRow("1999 qualifies, 2000 does not")
            << "de_DE" << QList<double>{10, 20} << QList<qint64>{2000, 1999} << QStringList{"", ""} << 1;
        QTest::newRow("every candidate full")
            << "de_DE" << QList<double>{10, 20} << QList<qint64>{2000, 2500} << QStringList{"", ""} << -1;
        // ru, RU and Ru are all excluded under ru_RU, which leaves index 3 at ping 50.
        QTest::newRow("own region in any letter case")
            << "ru_RU" << QList<double>{1, 2, 3, 50} << QList<qint64>{-1, -1, -1, -1} << QStringList{"ru", "RU", "Ru", "de"} << 3;
        // With no territory, "en" in any case is excluded and an empty country is kept, so index 2
        // is picked.
        QTest::newRow("no region excludes EN")
            << "C" << QList<double>{1, 2, 3} << QList<qint64>{-1, -1, -1} << QStringList{"en", "En", ""} << 2;
        QTest::newRow("no candidates") << "de_DE" << QList<double>{} << QList<qint64>{} << QStringList{} << -1;
    }
    void optimalPick()
    {
        QFETCH(QString, locale);
        QFETCH(QList<double>, pings);
        QFETCH(QList<qint64>, loads);
        QFETCH(QStringList, countries);
        QFETCH(int, chosen);
        QLocale::setDefault(QLocale(locale));
        // Makes sure the "C" row really runs with no territory, the case that falls back to
        // excluding EN.
        if (locale == "C")
            QCOMPARE(QLocale().territory(), QLocale::AnyTerritory);

        StoreVM& store = restart();
        QList<ServerPtr> servers;
        for (int i = 0; i < pings.size(); ++i) {
            servers << server(QStringLiteral("127.0.1.%1").arg(i + 1), cell(pings[i]), cell(loads[i]),
                              countries[i].isEmpty() ? std::nullopt : std::optional(countries[i]));
            // cell already made the ping empty; this marks the server as having no answer, which
            // sorts after unmeasured ones.
            if (pings[i] == -2)
                servers.last()->setNoAnswer();
        }
        store.setServersForOptimal(servers);
        // A hand-picked group set beforehand lets the test check that switching clears it, and
        // that its address stays saved when nothing is picked.
        store.setSelectedServer(group("127.0.0.8"));

        QSignalSpy applied(&store, &StoreVM::optimalServerChanged);
        store.switchToOptimalServer();
        // The switch is deferred, so the state is still non-optimal right after the call.
        QVERIFY(!store.isOptimal()); // applied later, from the event loop
        QVERIFY(applied.wait(5000));
        QVERIFY(store.isOptimal());
        QCOMPARE(defaults().string(StoreKeys::isOptimal), std::optional<QString>("1"));
        QCOMPARE(store.selectedServer(), nullptr);
        QCOMPARE(store.optimalServer(), chosen < 0 ? nullptr : servers[chosen]);
        QCOMPARE(savedChoice(), chosen < 0 ? std::optional<QString>("127.0.0.8") : servers[chosen]->address);
    }

    // Every optimal candidate and every group with a ping address is probed when the groups
    // arrive; a probe that cannot start is marked "no answer" and prints why.
    void groupsArrivalProbesEverything()
    {
        // Opened only to learn whether this machine allows ICMP; its ok() decides the expected
        // counts and whether echoes are awaited.
        const auto socket = IcmpSocket::open(0, std::nullopt);
        StoreVM& store = restart();
        const QList<ServerPtr> servers{server("127.0.0.1"), server(std::nullopt), server("127.0.0.2")};
        const QList<GroupServerPtr> groups{group("127.0.0.3"), group(std::nullopt)};
        store.setServersForOptimal(servers);
        store.setServers(groups);

        QVERIFY(!servers[1]->noAnswer()); // the probes start from the event loop
        // The addressless server is still probed, with an empty host name; that probe cannot
        // start, so it is marked as having no answer.
        QTRY_VERIFY(servers[1]->noAnswer()); // probed with the empty host name
        QCOMPARE(servers[1]->ping(), std::nullopt);
        // Four probes are started (three servers and the one group with an address). With a
        // working socket only the empty-host probe fails and prints one line; without a socket all
        // four fail and print four.
        QTRY_COMPARE(m_printed.size(), socket.ok() ? 1 : 4);
        // A group without a ping address is never probed, so its ping stays empty.
        QVERIFY(!groups[1]->ping());
        if (!socket.ok())
            QSKIP("no ICMP socket on this machine: the echoes themselves are not tried");
        // Real echoes over loopback may take time, so the wait is up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(servers[0]->ping() && servers[2]->ping() && groups[0]->ping(), 10000);
        for (const auto& p : {*servers[0]->ping(), *servers[2]->ping(), *groups[0]->ping()})
            QVERIFY(p >= 0.0 && p < 1000.0);
        QVERIFY(!groups[1]->ping());
    }
};

QTEST_GUILESS_MAIN(tst_ServerChoice)
#include "tst_ServerChoice.moc"
