import QtQuick
import QtQuick.Layouts
import Korvalent

// One protocol of the chooser: a radio mark (a faint ring, or a dot of `tint` with a check
// when this is the stored protocol), the protocol's name and its kind. The chooser picks the
// protocol on a click.
FlatLinkStyle {
    id: root

    property string title
    property int name: TunnelType.TunnelType.stillpass
    property color tint: "white"
    readonly property bool selected: StoreVM.tunnel === name

    contentItem: RowLayout {
        spacing: 8

        Item {
            Layout.leftMargin: 15
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            implicitWidth: 24
            implicitHeight: 24

            Rectangle {
                objectName: "radio"
                anchors.fill: parent
                radius: 12
                color: root.selected ? root.tint : "transparent"
                border.width: 1
                border.color: root.selected ? "transparent" : Qt.rgba(1, 1, 1, 0.5)
            }
            SystemSymbol {
                anchors.centerIn: parent
                visible: root.selected
                name: "checkmark"
                size: 12
                color: "white"
            }
        }
        Text {
            text: root.title
            color: "white"
            font: Fonts.system(13)
        }
        Item { Layout.fillWidth: true }
        Text {
            Layout.rightMargin: 15
            text: ["StillPass", "OpenVPN", "IKEv2"][root.name]
            color: "gray"
            font: Fonts.system(13)
        }
    }
}
