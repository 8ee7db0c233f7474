// Runs the Qt Quick Tests of the screens (tst_*.qml in this folder) against the Korvalent
// module, over fresh settings, with the VPN controller on the simulated backend.

#include "ScreensTestHooks.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/Localization.h"
#include "state/StoreVM.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ScreensTestHooks* m_hooks = nullptr;

public Q_SLOTS:
    void applicationAvailable()
    {
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        StoreVM::shared();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Localization::install();
        m_hooks = new ScreensTestHooks;
        // One instance for every engine: each test file runs in an engine of its own.
        qmlRegisterSingletonInstance("ScreensTest", 1, 0, "Hooks", m_hooks);
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(screens, Setup)

#include "qml_main.moc"
