import QtQuick
import QtQuick.Layouts
import Korvalent

// The title row of a sheet: `text` (already localized) centred in bold, and a close button
// at the trailing edge when `dismiss` is given.
Item {
    id: root

    property string text
    property var dismiss: null

    Layout.fillWidth: true
    implicitWidth: title.implicitWidth + 20
    implicitHeight: Math.max(title.implicitHeight, close.visible ? close.implicitHeight : 0) + 20

    Text {
        id: title
        anchors.fill: parent
        anchors.margins: 10
        text: root.text
        font: Fonts.system(21, true)
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }

    FlatLinkStyle {
        id: close
        objectName: "closeButton"
        visible: typeof root.dismiss === "function"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        onClicked: root.dismiss()
        contentItem: SystemSymbol {
            name: "xmark.circle.fill"
            size: 25
            palette: true
            color: "white"
            secondaryColor: Qt.rgba(1, 1, 1, 0.2)
        }
    }
}
