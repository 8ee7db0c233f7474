#include "platform/UserDefaults.h"
#include "screens/DataUsageVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Units.h"
#include "support/VpnTestBed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The home screen's usage figures: baselines taken when the tunnel comes up, the refresh
// while connected, and the report when it ends.
class tst_DataUsageVM : public QObject
{
    Q_OBJECT

    VpnTestBed m_bed;

    DataUsageVM& vm() { return DataUsageVM::shared(); }
    StoreVM& store() { return StoreVM::shared(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    static QString ms() { return localized("MS"); }
    static QString kb() { return localized("KB"); }
    // The latency with nothing measured, or no answer: a dash with no unit.
    static QString dash() { return QString(QChar(0x2014)); }
    // The latency label of a probed record.
    template<typename Record>
    static QString latencyOf(const Record& record)
    {
        return record.ping() ? QString::number(*record.ping(), 'f', 1) + " " + ms() : dash();
    }
    QList<TestHttpServer::Request> reports() { return m_bed.api.server.requests("PATCH", "/api/v1/user/fetch-data"); }

    // Connected with baselines at 1000 received and 500 sent, the refresh stopped so that
    // the test ticks it.
    void connectedAtBaseline()
    {
        m_bed.links.setCounters("en0", 1000, 500);
        store().setStatus(StoreVM::Connected);
        vm().findChild<QTimer*>()->stop();
        m_bed.api.server.clearRequests();
    }
    GroupServerPtr group(std::optional<double> ping, bool withAddress = true)
    {
        GroupServerPtr g = GroupServerDTO::fromJson(withAddress ? QJsonObject{{"country", "Germany"}, {"pingAddress", "127.0.0.1"}}
                                                                : QJsonObject{{"country", "Germany"}});
        g->setPing(ping);
        return g;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bed.reset());
        m_bed.signIn();
    }

    void labelsBeforeAnyConnection()
    {
        QCOMPARE(vm().downloadLabel(), "0 " + kb());
        QCOMPARE(vm().pingLabel(), dash());
        QCOMPARE(vm().downloadParts(), (QStringList{"0", kb()}));
        QCOMPARE(vm().pingParts(), QStringList{dash()});
    }

    // A session takes its baselines once; starting again within it keeps them, and the next
    // session takes new ones.
    void eachSessionTakesItsBaselines()
    {
        m_bed.links.setCounters("en0", 1000, 500);
        vm().start();
        QCOMPARE(defaults().integer("p_download"), std::optional<qint64>(1000));
        QCOMPARE(defaults().integer("p_upload"), std::optional<qint64>(500));
        QVERIFY(vm().isRunning());
        QCOMPARE(vm().findChild<QTimer*>()->interval(), 1000);

        m_bed.links.setCounters("en0", 3000, 900);
        vm().start();
        QCOMPARE(defaults().integer("p_download"), std::optional<qint64>(1000));
        QCOMPARE(defaults().integer("p_upload"), std::optional<qint64>(500));
        QCOMPARE(vm().findChildren<QTimer*>().size(), 1);

        vm().stop("s1");
        vm().start();
        QCOMPARE(defaults().integer("p_download"), std::optional<qint64>(3000));
        QCOMPARE(defaults().integer("p_upload"), std::optional<qint64>(900));
    }

    // The statuses a session goes through, one after the other, with 1000 bytes received and
    // 100 sent before each: one report when a session that reached connected ends, from the
    // baselines of its first connected status, never for a tunnel that never came up.
    void oneReportPerSession_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("serverId");
        QTest::addColumn<QStringList>("reports"); // "downloaded/uploaded"
        QTest::newRow("never connected (a first run)") << QList<int>{2, 1} << "s1" << QStringList{};
        QTest::newRow("connected, then down") << QList<int>{2, 3, 5, 1} << "s1" << QStringList{"2000/200"};
        QTest::newRow("shown again while connected") << QList<int>{2, 3, 3, 3, 5, 1} << "s1" << QStringList{"4000/400"};
        QTest::newRow("reasserting in between") << QList<int>{2, 3, 2, 3, 5, 1} << "s1" << QStringList{"4000/400"};
        QTest::newRow("two sessions, a failed attempt between")
            << QList<int>{2, 3, 1, 2, 1, 2, 3, 5, 1} << "s1" << QStringList{"1000/100", "2000/200"};
        QTest::newRow("invalid ends it too") << QList<int>{2, 3, 0} << "s1" << QStringList{"1000/100"};
        QTest::newRow("no server id") << QList<int>{2, 3, 5, 1} << "" << QStringList{};
    }
    void oneReportPerSession()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QString, serverId);
        QFETCH(QStringList, reports);
        store().lastServerId = serverId;
        quint64 received = 1000;
        quint64 sent = 500;
        for (int status : statuses) {
            received += 1000;
            sent += 100;
            m_bed.links.setCounters("en0", received, sent);
            store().setStatus(status);
        }
        QTRY_COMPARE(m_bed.api.lines.filter("send data usage").size(), reports.size());
        QTest::qWait(100); // nothing more arrives
        QStringList sentReports;
        for (const auto& request : this->reports()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QCOMPARE(body.value("serverId").toString(), serverId);
            sentReports << QStringLiteral("%1/%2").arg(body.value("downloaded").toInteger()).arg(body.value("uploaded").toInteger());
        }
        // Each report is a request of its own; they may reach the service in either order.
        sentReports.sort();
        QCOMPARE(sentReports, reports);
    }

    void refreshWhileConnected()
    {
        connectedAtBaseline();
        vm().showServerPing(group(37).get());
        QCOMPARE(vm().pingLabel(), "37.0 " + ms());

        // No traffic yet: nothing changes.
        vm().update();
        QCOMPARE(vm().downloadLabel(), "0 " + kb());
        QCOMPARE(vm().pingLabel(), "37.0 " + ms());

        // Traffic one way only: nothing changes.
        m_bed.links.setCounters("en0", 1000 + 5000, 500);
        vm().update();
        QCOMPARE(vm().downloadLabel(), "0 " + kb());

        // Both ways, but nothing chosen to probe: the data still shows, the latency stays.
        m_bed.links.setCounters("en0", 1000 + 5000, 500 + 100);
        store().setSelectedServer(nullptr);
        vm().update();
        QCOMPARE(vm().downloadLabel(), Units{5000}.humanReadable());
        QCOMPARE(vm().pingLabel(), "37.0 " + ms());

        // With a country: the data since the baseline, and a new probe of its latency.
        m_bed.links.setCounters("en0", 1000 + 7000, 500 + 100);
        const GroupServerPtr germany = group(std::nullopt);
        store().setSelectedServer(germany);
        vm().update();
        QCOMPARE(vm().downloadLabel(), Units{7000}.humanReadable());
        QTRY_VERIFY(germany->ping().has_value() || germany->noAnswer()); // no answer: no ICMP socket here
        QCOMPARE(vm().pingLabel(), latencyOf(*germany));
    }

    // Connected through "Optimal location" (whether or not a country is also selected): every
    // tick writes the data and probes the optimal server, whose latency takes the country's
    // place; one that cannot be probed shows 0.
    void refreshThroughTheOptimalServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("countrySelected");
        QTest::newRow("reachable") << "127.0.0.1" << false;
        QTest::newRow("reachable, a country selected too") << "127.0.0.1" << true;
        QTest::newRow("no address") << QString() << false;
    }
    void refreshThroughTheOptimalServer()
    {
        QFETCH(QString, address);
        QFETCH(bool, countrySelected);
        connectedAtBaseline();
        QJsonObject json{{"country", "Optimal"}};
        if (!address.isEmpty())
            json.insert("address", address);
        const ServerPtr optimal = ServerDTO::fromJson(json);
        optimal->setPing(std::nullopt);
        const GroupServerPtr germany = group(37);
        store().setSelectedServer(countrySelected ? germany : nullptr);
        store().setOptimalServer(optimal);
        store().setIsOptimal(true);
        vm().showServerPing(germany.get());

        m_bed.links.setCounters("en0", 1000 + 4096, 500 + 10);
        vm().update();
        QCOMPARE(vm().downloadLabel(), Units{4096}.humanReadable());
        QTRY_VERIFY(optimal->ping().has_value() || optimal->noAnswer()); // no answer: no ICMP socket here
        QTRY_COMPARE(vm().pingLabel(), latencyOf(*optimal));
        if (address.isEmpty())
            QCOMPARE(vm().pingLabel(), dash());
        QCOMPARE(germany->ping(), std::optional<double>(37)); // the country is not probed
        store().setIsOptimal(false);
    }

    void refreshWhileNotConnectedResets()
    {
        connectedAtBaseline();
        vm().showServerPing(group(37).get());
        store().setStatus(StoreVM::Reasserting); // stops the refresh and resets
        vm().start();                             // a refresh running while not connected
        vm().showServerPing(group(37).get());
        vm().update();
        QCOMPARE(vm().pingLabel(), dash());
        QCOMPARE(vm().downloadLabel(), "0 " + kb());
        QVERIFY(vm().isRunning());
    }

    void stopResetsAndReports()
    {
        m_bed.links.setCounters("en0", 1000, 500);
        vm().start();
        m_bed.api.server.clearRequests();
        vm().showServerPing(group(37).get());
        m_bed.links.setCounters("en0", 1000 + 70000, 500 + 3000);
        vm().stop("s9");
        QVERIFY(!vm().isRunning());
        QCOMPARE(vm().pingLabel(), dash());
        QCOMPARE(vm().downloadLabel(), "0 " + kb());
        QTRY_COMPARE(reports().size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(reports()[0].body).object();
        QCOMPARE(body.value("serverId"), QJsonValue("s9"));
        QCOMPARE(body.value("downloaded"), QJsonValue(70000));
        QCOMPARE(body.value("uploaded"), QJsonValue(3000));

        // Stopping again, with the session over, reports nothing more.
        vm().stop("s9");
        QTest::qWait(200);
        QCOMPARE(reports().size(), 1);
    }

    void reportSkipped_data()
    {
        QTest::addColumn<quint32>("received");
        QTest::addColumn<quint32>("sent");
        QTest::newRow("nothing since") << 1000u << 500u;
        QTest::newRow("received only") << 9000u << 500u;
        QTest::newRow("sent only") << 1000u << 9000u;
        QTest::newRow("counters went back") << 10u << 10u;
    }
    void reportSkipped()
    {
        QFETCH(quint32, received);
        QFETCH(quint32, sent);
        m_bed.links.setCounters("en0", 1000, 500);
        vm().start();
        m_bed.api.server.clearRequests();
        m_bed.links.setCounters("en0", received, sent);
        vm().stop("s1");
        QTest::qWait(300);
        QVERIFY(reports().isEmpty());
    }

    // The report counts from the session's own baselines, whatever the settings file
    // holds by then.
    void reportCountsFromTheSessionsBaselines()
    {
        m_bed.links.setCounters("en0", 1000, 500);
        vm().start();
        m_bed.api.server.clearRequests();
        defaults().setString("p_download", "1000");
        defaults().setInteger("p_upload", -5);
        m_bed.links.setCounters("en0", 1200, 700);
        vm().stop("s1");
        QTRY_COMPARE(reports().size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(reports()[0].body).object();
        QCOMPARE(body.value("downloaded"), QJsonValue(200));
        QCOMPARE(body.value("uploaded"), QJsonValue(200));
    }

    // Only a measured latency shows a number, 0 included; no group, no measurement and no
    // answer show the dash, never a 0 that reads as a perfect latency.
    void latencyText_data()
    {
        QTest::addColumn<bool>("hasGroup");
        QTest::addColumn<std::optional<double>>("ping");
        QTest::addColumn<bool>("noAnswer");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("no group") << false << std::optional<double>() << false << QStringList{dash()};
        QTest::newRow("not measured") << true << std::optional<double>() << false << QStringList{dash()};
        QTest::newRow("no answer") << true << std::optional<double>(80) << true << QStringList{dash()};
        QTest::newRow("zero") << true << std::optional<double>(0) << false << QStringList{"0.0", ms()};
        QTest::newRow("whole") << true << std::optional<double>(234) << false << QStringList{"234.0", ms()};
    }
    void latencyText()
    {
        QFETCH(bool, hasGroup);
        QFETCH(std::optional<double>, ping);
        QFETCH(bool, noAnswer);
        QFETCH(QStringList, parts);
        const GroupServerPtr g = group(ping);
        if (noAnswer)
            g->setNoAnswer();
        vm().showServerPing(group(37).get());
        vm().showServerPing(hasGroup ? g.get() : nullptr);
        QCOMPARE(vm().pingLabel(), parts.join(' '));
        QCOMPARE(vm().pingParts(), parts);
    }
};

QTEST_GUILESS_MAIN(tst_DataUsageVM)
#include "tst_DataUsageVM.moc"
