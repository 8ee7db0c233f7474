/*
 * Tests the reachability monitor that gates reconnecting. It uses the manual monitor to drive
 * verdicts by hand and the system monitor against the real network. The handlers run only between
 * startNotifier and stopNotifier. Starting reports the current verdict at once, and repeating the
 * same verdict is not reported. create() builds whatever an installed factory returns and falls
 * back to the system monitor when none is set. listen records each handler call into m_heard, and
 * cleanup resets the factory so one test's override does not reach the next.
 */
#include "platform/NetworkReachability.h"

#include <QTest>

// The reachability monitor that gates reconnecting: when its handlers run, and which monitor
// the application gets.
class tst_NetworkReachability : public QObject
{
    Q_OBJECT

    QStringList m_heard;

    void listen(NetworkReachability& monitor)
    {
        // Both handlers write into the same list, so tests compare the order of the verdicts
        // heard.
        monitor.whenReachable = [this] { m_heard << "reachable"; };
        monitor.whenUnreachable = [this] { m_heard << "unreachable"; };
    }

private Q_SLOTS:
    void init() { m_heard.clear(); }
    void cleanup() { NetworkReachability::setFactory({}); }

    void handlersRunOnlyWhileNotifying()
    {
        ManualNetworkReachability monitor;
        listen(monitor);
        monitor.setReachable(false);
        // Verdicts set before the notifier starts call neither handler.
        QVERIFY(m_heard.isEmpty());

        QVERIFY(monitor.startNotifier());
        QCOMPARE(m_heard, QStringList{"unreachable"}); // the current verdict, at once
        monitor.setReachable(false);
        QCOMPARE(m_heard, QStringList{"unreachable"}); // no change, no call
        monitor.setReachable(true);
        QCOMPARE(m_heard, (QStringList{"unreachable", "reachable"}));

        monitor.stopNotifier();
        QVERIFY(!monitor.isNotifying());
        monitor.setReachable(false);
        monitor.setReachable(true);
        // Changes made while stopped are not reported, not even the final one.
        QCOMPARE(m_heard.size(), 2);

        QVERIFY(monitor.startNotifier());
        // Restarting reports the current verdict again, even though the last one heard was also
        // reachable.
        QCOMPARE(m_heard, (QStringList{"unreachable", "reachable", "reachable"}));
    }

    void aMonitorThatCannotStartStaysSilent()
    {
        ManualNetworkReachability monitor;
        listen(monitor);
        // Makes the next startNotifier fail, so the monitor never notifies.
        monitor.failToStart = true;
        QVERIFY(!monitor.startNotifier());
        QVERIFY(!monitor.isNotifying());
        monitor.setReachable(false);
        QVERIFY(m_heard.isEmpty());
    }

    void factoryChoosesTheMonitor()
    {
        QObject owner;
        NetworkReachability* system = NetworkReachability::create(&owner);
        QVERIFY(qobject_cast<SystemNetworkReachability*>(system));
        // The created monitor is parented to the given owner.
        QCOMPARE(system->parent(), &owner);

        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
        QVERIFY(qobject_cast<ManualNetworkReachability*>(NetworkReachability::create(&owner)));
        // An empty factory restores the system monitor as the default.
        NetworkReachability::setFactory({});
        QVERIFY(qobject_cast<SystemNetworkReachability*>(NetworkReachability::create(&owner)));
    }

    // Whatever the machine's network, the system monitor starts and reports its verdict once.
    void systemMonitorReportsItsVerdict()
    {
        SystemNetworkReachability monitor;
        listen(monitor);
        QVERIFY(monitor.startNotifier());
        // Exactly one handler call, matching the monitor's own isReachable().
        QCOMPARE(m_heard, QStringList{monitor.isReachable() ? "reachable" : "unreachable"});
        monitor.stopNotifier();
    }
};

QTEST_GUILESS_MAIN(tst_NetworkReachability)
#include "tst_NetworkReachability.moc"
