pragma ComponentBehavior: Bound
import QtQuick

// `count` dots of 5 x 5 in one colour, 4 apart.
Row {
    id: root

    property int count: 0
    property color color: "transparent"

    spacing: 4

    Repeater {
        model: root.count

        delegate: Rectangle {
            width: 5
            height: 5
            radius: 2.5
            color: root.color
        }
    }
}
