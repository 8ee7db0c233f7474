// A launch whose first configuration mirror fails: each request of the start-up load moves
// on to the next mirror and the app loads as if nothing had happened.
#include "AppCore.h"
#include "DevCatalog.h"
#include "DevServiceProcess.h"

#include "state/StoreVM.h"

#include <QTcpServer>
#include <QTest>

namespace {
constexpr int kTimeoutMs = 30000;

// A loopback port on which nothing listens: the host of a mirror that is down.
QString deadMirror()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return QString();
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/config").arg(port);
}
}

class tst_E2eMirrors : public QObject
{
    Q_OBJECT

    DevServiceProcess m_service;
    AppCore m_app;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    }

    void firstMirrorFails_data()
    {
        QTest::addColumn<QString>("rule");       // the stand-in's fail rule for "/config/1"
        QTest::addColumn<int>("firstStatus");    // what the journal shows for "/config/1" under the rule
        QTest::newRow("first mirror's host is down") << QString() << 0;
        QTest::newRow("first mirror closes without a reply") << "down" << -1;
        QTest::newRow("first mirror answers 500") << "500" << 500;
        QTest::newRow("first mirror answers what is not JSON") << "malformed" << 200;
    }
    void firstMirrorFails()
    {
        QFETCH(QString, rule);
        QFETCH(int, firstStatus);
        QStringList mirrors = m_service.mirrors();
        if (rule.isEmpty()) {
            const QString dead = deadMirror();
            QVERIFY(!dead.isEmpty());
            mirrors.prepend(dead);
        } else {
            QVERIFY(m_service.command(QStringLiteral("fail %1:/config/1").arg(rule), QStringLiteral("fail rule added")));
        }
        const qint64 before = m_service.lastSeq();
        m_app.launch(mirrors, m_service.wsUrl());

        const DevCatalog catalog;
        StoreVM& store = StoreVM::shared();
        QTRY_COMPARE_WITH_TIMEOUT(store.servers().size(), catalog.paidGroups().size() + catalog.freeGroups().size(), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(store.serversForOptimal().size(), catalog.servers().size(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(store.config.has_value(), kTimeoutMs);

        // Every request tried the failing mirror first, then took the address from the next.
        const auto configs = m_service.entries(
            [](const QJsonObject& e) { return e.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/config")); },
            before);
        QVERIFY(!configs.isEmpty());
        const QString firstUsable = rule.isEmpty() ? QStringLiteral("/config/1") : QStringLiteral("/config/2");
        for (const QJsonObject& e : configs) {
            const QString path = e.value(QStringLiteral("path")).toString();
            if (!rule.isEmpty() && path == QLatin1String("/config/1")) {
                QCOMPARE(e.value(QStringLiteral("status")).toInt(), firstStatus);
            } else {
                QCOMPARE(path, firstUsable);
                QCOMPARE(e.value(QStringLiteral("status")).toInt(), 200);
            }
        }
        if (!rule.isEmpty())
            QCOMPARE(configs.first().value(QStringLiteral("path")).toString(), QStringLiteral("/config/1"));
    }

    void cleanup()
    {
        m_app.quit();
        QVERIFY(m_service.command(QStringLiteral("fail off"), QStringLiteral("fail rules cleared")));
    }

    void cleanupTestCase()
    {
        m_app.quit();
        m_service.stop();
    }
};

QTEST_MAIN(tst_E2eMirrors)
#include "tst_E2eMirrors.moc"
