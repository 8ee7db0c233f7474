import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// One step of the e-mail sign-in: the explanation, a pill-shaped field with its placeholder,
// and the "continue" button. `edited` reports each change the user makes; the owner stores
// it (and may change it back, as the address filter does) through `text`.
ColumnLayout {
    id: root

    property string explanation
    property string placeholder
    property string text
    // The e-mail step's button draws only its label; the code step's keeps the default
    // press feedback.
    property bool flatButton: true

    signal edited(string text)
    signal submitted()

    spacing: 0

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 25
        Layout.rightMargin: 25
        Layout.bottomMargin: 25
        text: root.explanation
        color: Qt.rgba(1, 1, 1, 0.5)
        font: Fonts.rounded("SFProRounded-Regular", 15 / 1.1)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 12
        implicitHeight: field.implicitHeight + 18
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.2)

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 9 + 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.placeholder
            color: Qt.rgba(1, 1, 1, 0.8)
            opacity: root.text === "" ? 1 : 0
            font: Fonts.rounded("SFProRounded-Regular", 17 / 1.1)
        }
        TextInput {
            id: field
            objectName: "field"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 9 + 8
            anchors.rightMargin: 9 + 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            color: "white"
            selectionColor: Color.fromHex("2498d4")
            clip: true
            font: Fonts.rounded("SFProRounded-Regular", 17 / 1.1)
            onTextEdited: root.edited(text)
            onAccepted: root.submitted()
        }
    }

    Controls.AbstractButton {
        id: button
        objectName: "continueButton"
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 8
        padding: 0
        background: null
        focusPolicy: Qt.NoFocus
        onClicked: root.submitted()

        contentItem: Rectangle {
            implicitHeight: label.implicitHeight + 30
            radius: 18
            color: Color.fromHex("2498d4")
            opacity: !root.flatButton && button.pressed ? 0.7 : 1

            Text {
                id: label
                anchors.centerIn: parent
                text: qsTrId("continue")
                color: "white"
                font: Fonts.rounded("SFProRounded-Bold", 15 / 1.1)
            }
        }
    }
}
