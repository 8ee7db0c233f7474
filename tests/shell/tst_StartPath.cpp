#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/Localization.h"

#include "../support/QuickItems.h"
#include "../support/RootViewRenderer.h"

#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

// What the start shows (the splash, then the tab bar and the home screen) is made of plain
// Qt Quick items: the libraries of controls, layouts and shapes are loaded only when a screen
// that needs them opens. Run in a process of its own, so that nothing else has loaded them.
class tst_StartPath : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QByteArray mappedFiles()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        Localization::install();
    }

    void homeScreenLoadsNoControlsLayoutsOrShapes()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        RootViewRenderer renderer(engine, QDir(m_dir.filePath(QStringLiteral("shots"))));
        QVERIFY(renderer.ready());
        QQuickItem* root = renderer.view().rootObject();
        // Generous waits: under the sanitizers on a small machine the deferred layers take long.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root, QStringLiteral("homeView")) != nullptr, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root, QStringLiteral("serverRow")) != nullptr, 30000);
        QVERIFY(findItem(root, QStringLiteral("tab.home")) != nullptr);
        // The splash has faded and the home screen is the one on show.
        QQuickItem* splash = findItem(root, QStringLiteral("splashLayer"));
        QVERIFY(splash);
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);

        const QByteArray maps = mappedFiles();
        QVERIFY(maps.contains("libQt6Quick.so"));
        for (const char* library : {"libQt6QuickTemplates2", "libQt6QuickControls2", "libQt6QuickLayouts",
                                    "libQt6QuickShapes"})
            QVERIFY2(!maps.contains(library), library);
    }
};

QTEST_MAIN(tst_StartPath)

#include "tst_StartPath.moc"
