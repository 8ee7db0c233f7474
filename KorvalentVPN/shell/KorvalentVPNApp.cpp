#include "KorvalentVPNApp.h"

#include "platform/ConsoleLog.h"
#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/StatusItem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QTranslator>

namespace {
const QString translationsDirectory = QStringLiteral(":/i18n");
}

QString KorvalentVPNApp::translationFor(const QStringList& uiLanguages, const QString& directory)
{
    const QStringList files = QDir(directory).entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
    const auto fileFor = [&](const QString& language) -> QString {
        for (const QString& file : files) {
            if (file.endsWith(QLatin1Char('_') + language + QStringLiteral(".qm")))
                return QDir(directory).filePath(file);
        }
        return {};
    };
    for (const QString& ui : uiLanguages) {
        // "ru-RU" and "ru_RU" both name Russian.
        const QString language = QLocale(ui).name().section(QLatin1Char('_'), 0, 0);
        if (const QString file = fileFor(language); !file.isEmpty())
            return file;
    }
    return fileFor(QStringLiteral("en"));
}

void KorvalentVPNApp::installTranslation()
{
    const QString file = translationFor(QLocale::system().uiLanguages(), translationsDirectory);
    if (file.isEmpty())
        return;
    auto* translator = new QTranslator(qApp);
    if (translator->load(file))
        QCoreApplication::installTranslator(translator);
}

int KorvalentVPNApp::run(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvalent"));
    QApplication::setApplicationName(QStringLiteral("KorvalentVPN"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvalent VPN"));
    QApplication::setDesktopFileName(QStringLiteral("korvalent-vpn"));
    // Closing the popup hides it; the program lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultName());
    if (!instance.claim())
        return 0;

    installTranslation();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    AppDelegate delegate(StatusItem::createSystemTray(), &engine);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &delegate, &AppDelegate::raise);
    // Start-up measurements (bench_startup) read when the interface first reached the screen.
    if (qEnvironmentVariableIsSet("KORVALENT_REPORT_FIRST_FRAME")) {
        QObject::connect(&delegate.popOver(), &Popover::firstFrameSwapped, &app,
                         [] { ConsoleLog::print(QStringLiteral("first frame")); });
    }
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
