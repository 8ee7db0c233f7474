import QtQuick
import QtQuick.Layouts

// A padded card: the content in a centred column, 19 in from the leading edge, 21 from the
// trailing edge and 14 from the top and bottom, on a rounded rectangle of `color`.
Item {
    id: root

    property real radius: 0
    property color color: "transparent"
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 19 + 21
    implicitHeight: column.implicitHeight + 14 + 14

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.color
    }

    ColumnLayout {
        id: column
        spacing: 0
        x: 19
        y: 14
        width: root.width - 19 - 21
        height: root.height - 28
    }
}
