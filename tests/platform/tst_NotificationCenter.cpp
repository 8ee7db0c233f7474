#include "platform/NotificationCenter.h"

#include <QSignalSpy>
#include <QTest>

// Posting by name: who hears what, in which order, and when an observer stops hearing.
class tst_NotificationCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deliversOnlyTheObservedName()
    {
        NotificationCenter center;
        QObject context;
        QList<Notification> heard;
        center.observe(Notifications::updateApp, &context, [&](const Notification& n) { heard << n; });

        QObject sender;
        center.post(Notifications::showServerList);
        center.post(Notifications::updateApp, {{"action", "run"}}, &sender);
        center.post(QStringLiteral("update_app")); // names are exact

        QCOMPARE(heard.size(), 1); // synchronously, before post returned
        QCOMPARE(heard.at(0).name, QStringLiteral("UPDATE_APP"));
        QCOMPARE(heard.at(0).userInfo, QVariantMap({{"action", "run"}}));
        QCOMPARE(heard.at(0).object.data(), &sender);
    }

    void observersRunInTheOrderTheyStarted()
    {
        NotificationCenter center;
        QObject context;
        QStringList calls;
        for (const QString& who : {"first", "second", "third"})
            center.observe(Notifications::stompRunner, &context, [&calls, who](const Notification&) { calls << who; });
        // An observer that posts: the nested notification is delivered in full before the
        // outer one reaches its next observer.
        center.observe(QStringLiteral("outer"), &context, [&](const Notification&) {
            calls << "outer";
            center.post(Notifications::stompRunner);
        });
        center.observe(QStringLiteral("outer"), &context, [&](const Notification&) { calls << "outer-last"; });

        center.post(Notifications::stompRunner);
        QCOMPARE(calls, QStringList({"first", "second", "third"}));
        calls.clear();
        center.post(QStringLiteral("outer"));
        QCOMPARE(calls, QStringList({"outer", "first", "second", "third", "outer-last"}));
    }

    void observingStopsWithItsContextOrConnection()
    {
        NotificationCenter center;
        QStringList calls;
        auto* screen = new QObject;
        QObject keeper;
        auto* doomed = new QObject;
        center.observe(Notifications::serverUpdatePing, screen, [&](const Notification&) { calls << "screen"; });
        // The first observer destroys the third one's context mid-delivery.
        center.observe(Notifications::serverUpdatePing, &keeper, [&](const Notification&) {
            calls << "keeper";
            delete doomed;
            doomed = nullptr;
        });
        center.observe(Notifications::serverUpdatePing, doomed, [&](const Notification&) { calls << "doomed"; });
        const auto connection =
            center.observe(Notifications::serverUpdatePing, &keeper, [&](const Notification&) { calls << "connection"; });

        delete screen;
        center.post(Notifications::serverUpdatePing);
        QCOMPARE(calls, QStringList({"keeper", "connection"}));

        calls.clear();
        QObject::disconnect(connection);
        center.post(Notifications::serverUpdatePing);
        QCOMPARE(calls, QStringList({"keeper"}));
    }

    void everyPostIsAlsoSignalled()
    {
        QCOMPARE(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        NotificationCenter::defaultCenter().post(Notifications::handleUpdateVPNStatus, {{"isConnecting", true}});
        QCOMPARE(posted.size(), 1);
        const auto n = posted.at(0).at(0).value<Notification>();
        QCOMPARE(n.name, QStringLiteral("handleUpdateVPNStatus"));
        QCOMPARE(n.userInfo.value("isConnecting"), QVariant(true));
        QVERIFY(n.object.isNull());
    }
};

QTEST_GUILESS_MAIN(tst_NotificationCenter)
#include "tst_NotificationCenter.moc"
