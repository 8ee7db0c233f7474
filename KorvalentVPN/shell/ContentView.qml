import QtQuick
import Korvalent

// The root of every view tree: the interface at its one size on the dark background.
Rectangle {
    id: root

    readonly property alias mainView: main

    implicitWidth: AppMetrics.windowSize.width
    implicitHeight: AppMetrics.windowSize.height
    color: AppMetrics.backgroundColor

    MainView {
        id: main
        anchors.fill: parent
        deferFirstScreen: true
    }
}
