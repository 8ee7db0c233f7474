// Runs the Qt Quick Tests of the shell (tst_*.qml in this folder) against the Korvalent
// module, each test file in a fresh engine over fresh settings.

#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

public Q_SLOTS:
    void applicationAvailable()
    {
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        StoreVM::shared();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(shell, Setup)

#include "qml_main.moc"
