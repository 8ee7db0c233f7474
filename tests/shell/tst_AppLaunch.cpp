#include "FakeStatusItem.h"
#include "support/ApiTestBed.h"

#include "shell/AppDelegate.h"
#include "state/StoreVM.h"

#include <QQmlEngine>
#include <QTest>

// What a launch asks of the service and tells analytics: the start-up load goes out from
// the initialisation, and "session_start" names the signed-in user or "unregistered".
class tst_AppLaunch : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bed.reset());
    }

    void launch_data()
    {
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("hashid");
        QTest::newRow("signed out") << false << QString() << "unregistered";
        QTest::newRow("user without id") << true << QString() << "unregistered";
        QTest::newRow("user with id") << true << "U-42" << "U-42";
    }
    void launch()
    {
        QFETCH(bool, hasUser);
        QFETCH(QString, userId);
        QFETCH(QString, hashid);
        if (hasUser) {
            UserDTO user;
            if (!userId.isEmpty())
                user.id = userId;
            StoreVM::shared().setUser(user);
        }
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppDelegate delegate(std::make_unique<FakeStatusItem>(true), &engine, QUrl(QStringLiteral("ws://127.0.0.1:9/ws")));
        delegate.applicationDidFinishLaunching();

        const QStringList sessionStarts = m_bed.events.filter(QRegularExpression(QStringLiteral("^session_start ")));
        QCOMPARE(sessionStarts.size(), 1);
        QVERIFY2(sessionStarts.first().contains(QStringLiteral("hashid=") + hashid), qPrintable(sessionStarts.first()));
        QVERIFY(sessionStarts.first().contains(QStringLiteral("deviceid=")));

        // The full start-up load: the system data and the server lists among it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_bed.server.requests("GET", "/api/v1/system/").isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_bed.server.requests("GET", "/api/v2/server/").isEmpty(), 10000);
        StoreVM::shared().setUser(std::nullopt);
    }
};

QTEST_MAIN(tst_AppLaunch)
#include "tst_AppLaunch.moc"
