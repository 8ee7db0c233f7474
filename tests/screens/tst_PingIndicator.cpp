#include "ScreensFixture.h"
#include "platform/NotificationCenter.h"
#include "screens/PingIndicator.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

// The dot rule and when a latency indicator measures again.
class tst_PingIndicator : public QObject
{
    Q_OBJECT

    ScreensFixture m_fixture;

    static void postUpdatePing() { NotificationCenter::defaultCenter().post(Notifications::serverUpdatePing); }

private Q_SLOTS:
    void init() { m_fixture.start(); }
    void cleanup() { m_fixture.stop(); }

    void dots_data()
    {
        QTest::addColumn<double>("ping");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("colour"); // "clear", "green", "orange", "red"
        QTest::addColumn<bool>("noAnswer");
        QTest::newRow("0") << 0.0 << 5 << "clear" << false;
        QTest::newRow("1") << 1.0 << 5 << "clear" << false;
        QTest::newRow("2") << 2.0 << 5 << "green" << false;
        QTest::newRow("60") << 60.0 << 5 << "green" << false;
        QTest::newRow("61") << 61.0 << 4 << "green" << false;
        QTest::newRow("200") << 200.0 << 4 << "green" << false;
        QTest::newRow("201") << 201.0 << 3 << "orange" << false;
        QTest::newRow("400") << 400.0 << 3 << "orange" << false;
        QTest::newRow("401") << 401.0 << 2 << "red" << false;
        QTest::newRow("600") << 600.0 << 2 << "red" << false;
        QTest::newRow("601") << 601.0 << 1 << "clear" << false;
        QTest::newRow("-1") << -1.0 << 1 << "clear" << false;
        QTest::newRow("1.5 between bands") << 1.5 << 1 << "clear" << false;
        QTest::newRow("60.5 between bands") << 60.5 << 1 << "clear" << false;
        QTest::newRow("NaN") << std::nan("") << 1 << "clear" << false;
        // No answer is the slowest class, whatever value is left.
        QTest::newRow("no answer") << 0.0 << 1 << "clear" << true;
        QTest::newRow("no answer after 45") << 45.0 << 1 << "clear" << true;
    }
    void dots()
    {
        QFETCH(double, ping);
        QFETCH(int, count);
        QFETCH(QString, colour);
        QFETCH(bool, noAnswer);
        const PingDots d = pingDots(ping, noAnswer);
        QCOMPARE(d.count, count);
        if (colour == "clear") {
            QCOMPARE(d.color.alpha(), 0);
        } else {
            QCOMPARE(d.color.alpha(), 255);
            const int hue = d.color.hue();
            if (colour == "green")
                QVERIFY(hue > 90 && hue < 160);
            else if (colour == "orange")
                QVERIFY(hue > 25 && hue < 50);
            else
                QVERIFY(hue < 15 || hue > 345);
        }
    }

    // The stored ping when the record is given; later writes to the record do not move it.
    void showsTheStoredPingUntilAskedAgain()
    {
        auto group = ScreensFixture::group({{"country", "A"}}, 45.0);
        PingIndicator indicator;
        QSignalSpy changes(&indicator, &PingIndicator::pingValueChanged);
        indicator.setGroup(group.get());
        QCOMPARE(indicator.pingValue(), 45.0);
        group->setPing(300.0);
        QCOMPARE(indicator.pingValue(), 45.0);
        QCOMPARE(changes.size(), 1);
    }

    // Another record at the same place shows that record's ping, never the old one's.
    void anotherRecordShowsItsOwnPing()
    {
        auto first = ScreensFixture::group({{"country", "A"}}, 45.0);
        auto second = ScreensFixture::group({{"country", "B"}});
        PingIndicator indicator;
        indicator.setGroup(first.get());
        indicator.setGroup(second.get());
        QCOMPARE(indicator.pingValue(), 0.0);
        QCOMPARE(indicator.dotCount(), 5);
        QCOMPARE(indicator.dotColor().alpha(), 0);
    }

    // "server.update.ping": each indicator probes its own record.
    void remeasures_data()
    {
        QTest::addColumn<QJsonObject>("group");
        QTest::addColumn<double>("shown");
        QTest::addColumn<bool>("noAnswer");
        // An empty host cannot be resolved: the record and the indicator show no answer.
        QTest::newRow("unresolvable") << QJsonObject{{"pingAddress", ""}} << 0.0 << true;
        // Nothing to probe: the shown value stays and nothing is printed.
        QTest::newRow("no ping address") << QJsonObject{{"country", "A"}} << 45.0 << false;
    }
    void remeasures()
    {
        QFETCH(QJsonObject, group);
        QFETCH(double, shown);
        QFETCH(bool, noAnswer);
        auto record = ScreensFixture::group(group, 45.0);
        PingIndicator indicator;
        indicator.setGroup(record.get());
        postUpdatePing();
        QCOMPARE(indicator.pingValue(), shown);
        QCOMPARE(indicator.noAnswer(), noAnswer);
        QCOMPARE(indicator.dotCount(), noAnswer ? 1 : 5);
        QCOMPARE(record->pingOrZero(), shown);
        QCOMPARE(record->noAnswer(), noAnswer);
        QCOMPARE(!m_fixture.printed.isEmpty(), noAnswer);
    }

    void serverWithoutAddressHasNoAnswer()
    {
        auto server = ServerDTO::fromJson(QJsonObject{{"country", "Optimal"}, {"ping", 80}});
        PingIndicator indicator;
        indicator.setServer(server.get());
        QCOMPARE(indicator.pingValue(), 80.0);
        postUpdatePing();
        QVERIFY(indicator.noAnswer());
        QCOMPARE(indicator.dotCount(), 1);
        QCOMPARE(indicator.dotColor().alpha(), 0);
        QCOMPARE(server->ping(), std::nullopt);
        QVERIFY(server->noAnswer());
        QCOMPARE(m_fixture.printed.size(), 1);
    }

    // A real echo on the loopback: the probe's result reaches the record and then the
    // indicator later, on the main thread.
    void loopbackProbeReportsLater()
    {
        auto group = ScreensFixture::group({{"pingAddress", "127.0.0.1"}}, 1234.0);
        PingIndicator indicator;
        indicator.setGroup(group.get());
        postUpdatePing();
        QTRY_VERIFY_WITH_TIMEOUT(indicator.pingValue() != 1234.0, 10000);
        QCOMPARE(indicator.pingValue(), group->pingOrZero());
    }

    // A probe that reports after the indicator moved to another record leaves it alone.
    void lateResultOfAnotherRecordIsNotShown()
    {
        auto probed = ScreensFixture::group({{"pingAddress", "127.0.0.1"}}, 1234.0);
        auto other = ScreensFixture::group({{"country", "B"}}, 300.0);
        PingIndicator indicator;
        indicator.setGroup(probed.get());
        postUpdatePing();
        indicator.setGroup(other.get());
        QTRY_VERIFY_WITH_TIMEOUT(probed->ping() != std::optional(1234.0), 10000);
        QCOMPARE(indicator.pingValue(), 300.0);
    }

    void goneIndicatorDoesNotStopTheProbe()
    {
        auto group = ScreensFixture::group({{"pingAddress", "127.0.0.1"}}, 1234.0);
        {
            PingIndicator indicator;
            indicator.setGroup(group.get());
            postUpdatePing();
        }
        QTRY_VERIFY_WITH_TIMEOUT(group->ping() != std::optional(1234.0), 10000);
    }
};

QTEST_MAIN(tst_PingIndicator)
#include "tst_PingIndicator.moc"
