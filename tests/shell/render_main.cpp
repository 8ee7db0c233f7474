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

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

namespace {

void wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(ms))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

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

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("renders"));
    QDir().mkpath(out.absolutePath());

    Localization::install();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent demoComponent(&engine);
    demoComponent.setData(demoQml, QUrl(QStringLiteral("qrc:/render/Demo.qml")));
    QObject* demo = demoComponent.create();
    if (!demo) {
        QTextStream(stderr) << demoComponent.errorString();
        return 1;
    }

    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(windowSize);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Korvalent/shell/ContentView.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();

    int written = 0;
    const auto shot = [&](const QString& name) {
        const QString path = out.filePath(name + QStringLiteral(".png"));
        if (view.grabWindow().save(path)) {
            QTextStream(stdout) << path << '\n';
            ++written;
        }
    };
    const auto component = [&](const char* name) {
        return qobject_cast<QQmlComponent*>(demo->property(name).value<QObject*>());
    };

    wait(700);
    shot(QStringLiteral("splash"));
    wait(2000);
    shot(QStringLiteral("tab-home"));
    StoreVM::shared().setSelectedTab(Tab::assistant);
    wait(100);
    shot(QStringLiteral("tab-assistant"));
    StoreVM::shared().setSelectedTab(Tab::profile);
    wait(100);
    shot(QStringLiteral("tab-profile"));
    StoreVM::shared().setSelectedTab(Tab::home);

    if (!component("pushed") || !component("sheet") || !component("floating"))
        return 1;
    StackNavigationVM::shared().append(component("pushed"));
    wait(900);
    shot(QStringLiteral("pushed"));
    StackNavigationVM::shared().clear();

    BottomSheetVM::shared().append(component("sheet"));
    wait(900);
    shot(QStringLiteral("sheet"));
    BottomSheetVM::shared().append(component("floating"));
    wait(900);
    shot(QStringLiteral("sheet-floating-over-sheet"));
    BottomSheetVM::shared().clear();

    LoaderVM::shared().setLoading(true);
    wait(600);
    shot(QStringLiteral("loader"));
    LoaderVM::shared().setLoading(false);
    wait(1000);

    Toast::shared().show(QStringLiteral("A message for the user"));
    wait(400);
    shot(QStringLiteral("toast"));

    return written == 9 ? 0 : 1;
}
