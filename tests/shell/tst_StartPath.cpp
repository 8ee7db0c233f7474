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
    // What the test program had mapped before any QML ran: a library linked into it (the
    // sanitizer build links the controls library) says nothing about what the screens load.
    QByteArray m_mappedAtStart;

    static QByteArray mappedFiles()
    {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_mappedAtStart = mappedFiles();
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
        QTRY_VERIFY_WITH_TIMEOUT(findItem(root, QStringLiteral("tab.home")) != nullptr, 30000);
        // The splash has faded and the home screen is the one on show.
        QQuickItem* splash = findItem(root, QStringLiteral("splashLayer"));
        QVERIFY(splash);
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 30000);

        const QByteArray maps = mappedFiles();
        QVERIFY(maps.contains("libQt6Quick.so"));
        for (const char* library : {"libQt6QuickTemplates2", "libQt6QuickControls2", "libQt6QuickLayouts",
                                    "libQt6QuickShapes"}) {
            if (m_mappedAtStart.contains(library))
                qInfo("%s is linked into this test program: not checked", library);
            else
                QVERIFY2(!maps.contains(library), library);
        }
    }
};

QTEST_MAIN(tst_StartPath)

#include "tst_StartPath.moc"
