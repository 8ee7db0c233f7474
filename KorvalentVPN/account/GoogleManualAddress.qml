import QtQuick
import QtQuick.Layouts
import Korvalent

// Under the Google button while its sign-in waits for the address to be opened by hand (no
// browser could be started): what went wrong, the address, selectable, and a button that
// copies it. It goes away when that sign-in ends.
Rectangle {
    id: root

    readonly property string address: GoogleAuthService.manualAddress

    visible: address !== ""
    Layout.fillWidth: true
    Layout.leftMargin: 25
    Layout.rightMargin: 25
    Layout.bottomMargin: 8
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Qt.rgba(1, 1, 1, 0.04)
    border.color: Qt.rgba(1, 69 / 255, 58 / 255, 0.5)
    border.width: 1

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        Text {
            objectName: "googleManualHint"
            Layout.fillWidth: true
            text: qsTrId("google.signin.openByHand")
            wrapMode: Text.WordWrap
            color: Color.fromHex("ff453a")
            font: Fonts.system(12)
        }

        // Selectable, for a user who would rather not use the clipboard button. The address
        // has no spaces, so it breaks anywhere.
        TextEdit {
            objectName: "googleManualAddressText"
            Layout.fillWidth: true
            text: root.address
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            color: Qt.rgba(1, 1, 1, 0.7)
            selectionColor: Color.fromHex("32ade6")
            font: Fonts.system(11)
        }

        FlatLinkStyle {
            objectName: "googleCopyAddressButton"
            Layout.alignment: Qt.AlignHCenter
            onClicked: GoogleAuthService.copyManualAddress()
            contentItem: Row {
                spacing: 6
                SystemSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "doc.on.doc.fill"
                    size: 15
                    color: Color.fromHex("40cbe0")
                }
                Text {
                    objectName: "googleCopyAddressLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTrId("google.signin.copyAddress")
                    color: Color.fromHex("40cbe0")
                    font: Fonts.rounded("SFProRounded-Medium", 15 / 1.1)
                }
            }
        }
    }
}
