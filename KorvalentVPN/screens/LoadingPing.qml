pragma ComponentBehavior: Bound
import QtQuick

// Stands in for a ping row while the latencies are measured again: five pulsing dots,
// 0.2 s apart, lowered by one point like the row they replace.
Item {
    id: root

    readonly property var delays: [0.0, 0.2, 0.4, 0.6, 0.8]

    implicitWidth: dots.implicitWidth
    implicitHeight: dots.implicitHeight + 1

    Row {
        id: dots
        y: 1
        spacing: 4

        Repeater {
            model: root.delays

            delegate: DotView {
                required property real modelData
                objectName: "loadingDot"
                delay: modelData
            }
        }
    }
}
