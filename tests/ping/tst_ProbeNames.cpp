#include "support/LocalDnsServer.h"
#include "PrivateNetwork.h"
#include "ping/LatencyProbes.h"
#include "platform/ConsoleLog.h"

#include <QTest>

// Probes of host names: the name is resolved without holding up the event loop, within the
// probe's time-out, and the address is kept on the record. The names are served by a DNS
// stand-in on this test's own event loop, so a lookup that blocked the loop would never get
// its answer.
class tst_ProbeNames : public QObject
{
    Q_OBJECT

    LocalDnsServer* m_dns = nullptr;
    QStringList m_printed;

    static QString dotted(const QByteArray& address) { return IcmpPinger::Destination{{}, address}.dottedAddress(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("KORVALENT_TEST_LOCAL_RESOLVER") != QLatin1String("1")
            || !PrivateNetwork::unavailableReason().isEmpty())
            QSKIP("needs a private namespace with its own resolver configuration");
        const QString noSocket = PrivateNetwork::socketUnavailableReason();
        if (!noSocket.isEmpty())
            QSKIP(qPrintable(noSocket));
        m_dns = new LocalDnsServer(std::chrono::milliseconds(50), this);
        m_dns->add(QStringLiteral("echo.probe.test"), QHostAddress(QStringLiteral("127.0.0.1")));
        m_dns->addSilent(QStringLiteral("silent.probe.test"));
        QVERIFY(m_dns->listen());
    }

    void init()
    {
        m_printed.clear();
        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
    }
    void cleanup() { ConsoleLog::setSink({}); }

    void answeredName()
    {
        auto group = std::make_shared<GroupServerDTO>();
        group->pingAddress = QStringLiteral("echo.probe.test");
        int completions = 0;
        pingGroupServer(group, [&] { ++completions; });
        QCOMPARE(completions, 0);
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 10000);
        QVERIFY2(group->ping().has_value(), qPrintable(m_printed.join('\n')));
        QVERIFY(!group->noAnswer());
        QVERIFY(group->resolvedHost);
        QCOMPARE(group->resolvedHost->host, QStringLiteral("echo.probe.test"));
        QCOMPARE(dotted(group->resolvedHost->ipv4Address), QStringLiteral("127.0.0.1"));

        // The kept address is what the next probe uses: here one where nothing answers.
        const auto silent = IcmpPinger::fromDottedAddress(QStringLiteral("198.51.100.7"), LatencyProbes::configuration());
        QVERIFY(silent.ok());
        group->resolvedHost->ipv4Address = silent.value()->destination().ipv4Address;
        pingGroupServer(group, [&] { ++completions; });
        QTRY_COMPARE_WITH_TIMEOUT(completions, 2, 10000);
        QVERIFY(group->noAnswer());
        QVERIFY(m_printed.isEmpty());
    }

    // A name that cannot be resolved is a probe without an answer, printed like any other
    // probe that cannot start.
    void unresolvedName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<PingError>("error");
        QTest::addColumn<int>("within"); // ms
        QTest::newRow("unknown") << "nosuch.probe.test" << PingError::of(PingError::Kind::addressLookupError) << 10000;
        // The stand-in never answers; the probe gives up at its own 2 s time-out, long before
        // the system resolver would (6 s in the namespace).
        QTest::newRow("no answer from the resolver")
            << "silent.probe.test" << PingError::of(PingError::Kind::addressLookupError) << 4500;
    }
    void unresolvedName()
    {
        QFETCH(QString, host);
        QFETCH(PingError, error);
        QFETCH(int, within);
        auto server = std::make_shared<ServerDTO>();
        server->address = host;
        server->setPing(30.0);
        int completions = 0;
        pingServer(server, [&] { ++completions; });
        QCOMPARE(completions, 0);
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, within);
        QVERIFY(server->noAnswer());
        QVERIFY(!server->ping());
        QVERIFY(!server->resolvedHost);
        QCOMPARE(m_printed, QStringList{error.localizedDescription()});
    }
};

QTEST_GUILESS_MAIN(tst_ProbeNames)
#include "tst_ProbeNames.moc"
