/*
 * Checks that ExtensionManager's activation of the tunnel provider reports its outcome only as
 * SystemLog lines, which arrive later on the event loop. initTestCase routes SystemLog into
 * m_logged, and init empties it before each test. Each case builds a backend with
 * TunnelBackend::create, sets up the simulated one's installed provider and approval need, and
 * makes it the shared backend. The test then calls activate and compares the logged lines.
 */
#include "platform/netext/SimulatedTunnelBackend.h"
#include "platform/sysext/SystemLog.h"
#include "vpn/ExtensionManager.h"

#include <QTest>

// The activation of the tunnel provider: answered from the backend, logged to the system
// log in four possible lines, never waited for.
class tst_ExtensionManager : public QObject
{
    Q_OBJECT

    QStringList m_logged;

private Q_SLOTS:
    void initTestCase()
    {
        // The sink captures this test object and stays set for the whole run.
        SystemLog::setSink([this](const QString& line) { m_logged << line; });
    }

    void init() { m_logged.clear(); }

    void activation_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("installedVersion");
        QTest::addColumn<bool>("needsApproval");
        QTest::addColumn<QStringList>("expected");
        // The bundle identifier as the replace line prints it, once for the installed provider and
        // once for the new one at 1.0.0.
        const QString id = "com.quilmex.Korvalent.StillpassTunnel";
        QTest::newRow("first activation") << "simulated" << "" << false
                                          << QStringList{"sysex didFinishWithResult 0"};
        // The installed one is replaced whatever the two versions are, older or newer.
        QTest::newRow("older installed")
            << "simulated" << "0.1" << false
            << QStringList{QString("sysex actionForReplacingExtension %1 0.1 (0.1) %1 1.0.0 (1.0.0)").arg(id),
                           "sysex didFinishWithResult 0"};
        QTest::newRow("newer installed")
            << "simulated" << "9.9" << false
            << QStringList{QString("sysex actionForReplacingExtension %1 9.9 (9.9) %1 1.0.0 (1.0.0)").arg(id),
                           "sysex didFinishWithResult 0"};
        QTest::newRow("needs approval") << "simulated" << "" << true << QStringList{"sysex needsUserApproval"};
        QTest::newRow("no VPN service")
            << "" << "" << false
            << QStringList{QString("sysex didFailWithError The tunnel provider %1 is not available on this system").arg(id)};
    }
    void activation()
    {
        QFETCH(QString, backend);
        QFETCH(QString, installedVersion);
        QFETCH(bool, needsApproval);
        QFETCH(QStringList, expected);
        auto made = TunnelBackend::create(backend);
        // An empty backend setting gives no simulated backend; dynamic_cast then yields null and
        // the setup is skipped.
        if (auto* simulated = dynamic_cast<SimulatedTunnelBackend*>(made.get())) {
            // The installed version is passed as both version and build, so the line prints it
            // twice, as in 0.1 (0.1).
            if (!installedVersion.isEmpty())
                simulated->setInstalledProvider(
                    TunnelProviderInfo{ExtensionManager::tunnelBundleIdentifier, installedVersion, installedVersion});
            simulated->setProviderNeedsApproval(needsApproval);
        }
        TunnelBackend::setShared(std::move(made));

        ExtensionManager::shared().activate();
        // The answers come later, on the main thread.
        QVERIFY(m_logged.isEmpty());
        QTRY_COMPARE(m_logged, expected);
        // After the expected lines, a short wait checks that no further line arrives.
        QTest::qWait(50);
        QCOMPARE(m_logged, expected);
    }

    void secondActivationReplacesTheFirst()
    {
        // Kept as a raw pointer so the provider state can be read after the backend is handed to
        // the shared slot.
        auto* backend = new SimulatedTunnelBackend;
        TunnelBackend::setShared(std::unique_ptr<TunnelBackend>(backend));
        ExtensionManager::shared().activate();
        QTRY_COMPARE(m_logged.size(), 1);
        QVERIFY(backend->tunnelProviderState(ExtensionManager::tunnelBundleIdentifier).installed);
        ExtensionManager::shared().activate();
        // The second activation finds the first one's provider installed, so it adds a replace
        // line and a finish line: 1 + 2 = 3.
        QTRY_COMPARE(m_logged.size(), 3);
        QVERIFY(m_logged[1].startsWith("sysex actionForReplacingExtension"));
    }
};

QTEST_GUILESS_MAIN(tst_ExtensionManager)
#include "tst_ExtensionManager.moc"
