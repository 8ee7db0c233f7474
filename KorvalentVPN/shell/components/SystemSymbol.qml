import QtQuick
import Korvalent

// A system symbol by name (Symbols holds the table), drawn from the icon font in a square of
// `size` logical pixels. With `palette` set, a symbol with an inner mark is drawn in two
// colours: the mark in `color` over a disc in `secondaryColor`.
Item {
    id: root

    property string name
    property real size: 17
    property color color: "white"
    property bool palette: false
    property color secondaryColor: Qt.rgba(1, 1, 1, 0.2)

    readonly property bool twoColour: palette && Symbols.innerLigature(name) !== ""

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        visible: root.twoColour
        anchors.centerIn: parent
        width: root.size * 0.86
        height: width
        radius: width / 2
        color: root.secondaryColor
    }

    Text {
        anchors.centerIn: parent
        font.family: Symbols.family
        font.pixelSize: Math.round(root.twoColour ? root.size * 0.6 : root.size)
        color: root.color
        text: root.twoColour ? Symbols.innerLigature(root.name) : Symbols.ligature(root.name)
        renderType: Text.QtRendering
    }
}
