// Renders the root view offscreen, in its main states, to PNG files for review:
//   korvalent_render <output folder>
// Run through scripts/render, which builds it and writes to renders/.

#include "shell/AppMetrics.h"
#include "shell/navigation/BottomSheetVM.h"
#include "shell/navigation/StackNavigationVM.h"
#include "state/Localization.h"
#include "state/LoaderVM.h"
#include "state/StoreVM.h"
#include "state/Toast.h"

#include "../support/RootViewRenderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

namespace {

// Stand-in contents that show how a sheet and a pushed screen sit in the layers.
const char* demoQml = R"(
import QtQuick
import QtQuick.Layouts
import Korvalent
QtObject {
    property Component sheet: Component {
        BottomSheet {
            id: sheet
            sheetType: SheetType.SheetType.sheet
            BottomSheetHeader { text: "Sheet title"; dismiss: sheet.dismiss }
            SectionView {
                Layout.fillWidth: true; Layout.margins: 16; Layout.bottomMargin: 40
                radius: 18; color: Color.fromHex("1d1d1d")
                Text { text: "SectionView content"; color: "white"; font: Fonts.rounded("SFProRounded-Medium", 16 / 1.1) }
            }
        }
    }
    property Component floating: Component {
        BottomSheet {
            id: card
            sheetType: SheetType.SheetType.floating
            BottomSheetHeader { text: "Floating card" }
            Item { Layout.preferredHeight: 120 }
        }
    }
    property Component pushed: Component {
        StackNavigationDefaultTransition {
            id: screen
            Rectangle {
                anchors.fill: parent; color: AppMetrics.backgroundColor
                FlatLinkStyle {
                    x: 16; y: 16
                    contentItem: SystemSymbol { name: "chevron.left"; size: 28 }
                    onClicked: screen.dismiss()
                }
                Text { anchors.centerIn: parent; text: "Pushed screen"; color: "white"; font: Fonts.rounded("SFProRounded-Bold", 22 / 1.1) }
            }
        }
    }
}
)";

}

// Returns 0 only when all nine shots were written; a demo component that fails to build, a
// renderer that is not ready or a missing demo component returns 1 at once.
int main(int argc, char* argv[])
{
    // Set before QGuiApplication is constructed, since the platform plugin is chosen during that
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, or renders relative to the working directory.
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("renders"));
    // mkpath creates any missing parent folders and succeeds when the folder already exists.
    QDir().mkpath(out.absolutePath());

    // Localization is installed before any QML object is created.
    Localization::install();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent demoComponent(&engine);
    // The qrc URL gives the inline QML a base location, and its imports resolve through the import
    // path added above.
    demoComponent.setData(demoQml, QUrl(QStringLiteral("qrc:/render/Demo.qml")));
    QObject* demo = demoComponent.create();
    if (!demo) {
        QTextStream(stderr) << demoComponent.errorString();
        return 1;
    }

    RootViewRenderer renderer(engine, out);
    if (!renderer.ready())
        return 1;
    // Reads one of the demo object's Component properties by name; gives null when the property is
    // absent or not a QQmlComponent.
    const auto component = [&](const char* name) {
        return qobject_cast<QQmlComponent*>(demo->property(name).value<QObject*>());
    };

    // Each wait lets transitions settle before its shot; the first catches the splash, the longer
    // second one the home tab after it.
    RootViewRenderer::wait(700);
    renderer.shot(QStringLiteral("splash"));
    RootViewRenderer::wait(2000);
    renderer.shot(QStringLiteral("tab-home"));
    StoreVM::shared().setSelectedTab(Tab::assistant);
    RootViewRenderer::wait(100);
    renderer.shot(QStringLiteral("tab-assistant"));
    StoreVM::shared().setSelectedTab(Tab::profile);
    RootViewRenderer::wait(100);
    renderer.shot(QStringLiteral("tab-profile"));
    // Back to the home tab so the overlay shots show it underneath.
    StoreVM::shared().setSelectedTab(Tab::home);

    if (!component("pushed") || !component("sheet") || !component("floating"))
        return 1;
    StackNavigationVM::shared().append(component("pushed"));
    RootViewRenderer::wait(900);
    renderer.shot(QStringLiteral("pushed"));
    // The stack is cleared before the sheets so their shots show only the sheet layers.
    StackNavigationVM::shared().clear();

    BottomSheetVM::shared().append(component("sheet"));
    RootViewRenderer::wait(900);
    renderer.shot(QStringLiteral("sheet"));
    // The floating card is appended over the open sheet rather than replacing it.
    BottomSheetVM::shared().append(component("floating"));
    RootViewRenderer::wait(900);
    renderer.shot(QStringLiteral("sheet-floating-over-sheet"));
    BottomSheetVM::shared().clear();

    LoaderVM::shared().setLoading(true);
    RootViewRenderer::wait(600);
    renderer.shot(QStringLiteral("loader"));
    LoaderVM::shared().setLoading(false);
    // This longer wait lets the loader finish hiding before the toast is shown.
    RootViewRenderer::wait(1000);

    Toast::shared().show(QStringLiteral("A message for the user"));
    RootViewRenderer::wait(400);
    renderer.shot(QStringLiteral("toast"));

    // Nine shots are taken above: splash, three tabs, pushed, sheet, floating over sheet, loader
    // and toast.
    return renderer.written() == 9 ? 0 : 1;
}
