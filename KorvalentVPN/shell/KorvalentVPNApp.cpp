#include "KorvalentVPNApp.h"

#include "platform/ConsoleLog.h"
#include "platform/netext/TunnelBackend.h"
#include "platform/secrets/SecretStore.h"
#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"
#include "shell/StatusItem.h"
#include "shell/components/Fonts.h"
#include "state/Localization.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QThreadPool>

int KorvalentVPNApp::run(int argc, char* argv[])
{
    // Where the session names no bus (no address, no bus in the user's runtime folder, as
    // under a bare X server), any D-Bus client of the process (the tray, Qt's accessibility
    // bridge, GIO) would autolaunch one through dbus-launch, and that bus outlives the
    // program. An address no library can use keeps every one of them from it: the program
    // runs without a tray and keeps secrets in memory.
    if (!SecretStore::sessionBusConfigured())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Korvalent"));
    QGuiApplication::setApplicationName(QStringLiteral("KorvalentVPN"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvalent VPN"));
    QGuiApplication::setDesktopFileName(QStringLiteral("korvalent-vpn"));
    // Closing the popup hides it; the program lives in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Qt's painter splits large fills and image conversions over the global pool, which
    // starts a thread per core (each with its stack and its own malloc arena) and keeps it
    // for 30 s. Where the scene is painted in software, a 370 x 800 window gains nothing from
    // more than two; nothing of ours uses the pool.
    QThreadPool::globalInstance()->setMaxThreadCount(std::min(2, QThreadPool::globalInstance()->maxThreadCount()));

    SingleInstance instance(SingleInstance::defaultPath());
    if (!instance.claim())
        return 0;

    Fonts::makeRoundedTheDefault();

    // The texts follow the system language: Russian for Russian locales, English otherwise.
    Localization::install();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    AppDelegate delegate(StatusItem::createSystemTray(), &engine);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &delegate, &AppDelegate::raise);
    QObject::connect(&delegate, &AppDelegate::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // A Disconnect or a kill-switch toggle just before the quit still lifts the block.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        if (TunnelBackend::isShared())
            TunnelBackend::shared().prepareToQuit();
    });
    // Start-up measurements (bench_startup) read when the interface first reached the screen.
    if (qEnvironmentVariableIsSet("KORVALENT_REPORT_FIRST_FRAME")) {
        QObject::connect(&delegate.popOver(), &Popover::firstFrameSwapped, &app,
                         [] { ConsoleLog::print(QStringLiteral("first frame")); });
    }
    delegate.applicationDidFinishLaunching();
    // Idle measurements (bench_idle) count every frame the interface renders.
    if (qEnvironmentVariableIsSet("KORVALENT_REPORT_FRAMES") && delegate.popOver().view()) {
        QObject::connect(delegate.popOver().view(), &QQuickWindow::frameSwapped, &app,
                         [] { ConsoleLog::print(QStringLiteral("frame")); });
    }
    return QGuiApplication::exec();
}
