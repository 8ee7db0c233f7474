import QtQuick

// One dot of the loading animation: a 5 x 5 circle that, `delay` seconds after it appears,
// pulses between its starting scale (orange) and 1.3 times its size (green), 0.6 s each way
// with ease-in-out, for as long as it can be seen. Hidden, it rests at its starting scale and
// draws nothing; shown again, it starts over after its delay.
Item {
    id: root

    property real delay: 0
    property real scale_: 1.0
    // 0 at the starting scale, 1 at 1.3; the fill follows it from orange to green.
    readonly property real progress: Math.max(0, Math.min(1, (scale_ - 1.0) / 0.3))
    readonly property alias pulsing: pulse.running
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    readonly property color orange: Qt.rgba(1.0, 0x9f / 255, 0x0a / 255, 1)
    readonly property color green: Qt.rgba(0x30 / 255, 0xd1 / 255, 0x58 / 255, 1)

    implicitWidth: 5
    implicitHeight: 5

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        scale: root.scale_
        color: Qt.rgba(root.orange.r + (root.green.r - root.orange.r) * root.progress,
                       root.orange.g + (root.green.g - root.orange.g) * root.progress,
                       root.orange.b + (root.green.b - root.orange.b) * root.progress, 1)
    }

    SequentialAnimation {
        id: pulse
        running: root.onScreen
        onRunningChanged: if (!running) root.scale_ = 1.0

        PauseAnimation { duration: root.delay * 1000 }
        SequentialAnimation {
            loops: Animation.Infinite
            NumberAnimation { target: root; property: "scale_"; from: 1.0; to: 1.3; duration: 600; easing.type: Easing.InOutQuad }
            NumberAnimation { target: root; property: "scale_"; from: 1.3; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
        }
    }
}
