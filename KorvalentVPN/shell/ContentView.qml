import QtQuick
import Korvalent

// The root of every view tree: the interface at its one size on the dark background. In a
// window smaller than that size (a screen too small to hold it) the whole interface is
// scaled down uniformly to fit, from the top-left corner.
Rectangle {
    id: root

    readonly property alias mainView: main
    readonly property real interfaceScale: Math.min(1, width / AppMetrics.windowSize.width,
                                                    height / AppMetrics.windowSize.height)

    implicitWidth: AppMetrics.windowSize.width
    implicitHeight: AppMetrics.windowSize.height
    color: AppMetrics.backgroundColor

    MainView {
        id: main
        width: AppMetrics.windowSize.width
        height: AppMetrics.windowSize.height
        scale: root.interfaceScale
        transformOrigin: Item.TopLeft
        deferFirstScreen: true
    }
}
