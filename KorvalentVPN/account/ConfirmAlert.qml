import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// A confirmation over the whole window: a title, an optional message, "continue" (the
// default action) and "cancel". Shown while the owner's flag `shown` is true; any way of
// closing it (either button, Escape, a click beside it) emits `dismissed`, on which the owner
// clears its flag, and only "continue" emits `confirmed` as well.
Controls.Popup {
    id: root

    property bool shown: false
    property string title
    property string message

    signal confirmed()
    signal dismissed()

    parent: Controls.Overlay.overlay
    anchors.centerIn: parent
    width: 270
    modal: true
    dim: true
    padding: 0
    closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside
    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: root.dismissed()

    Controls.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

    background: Rectangle {
        radius: 14
        color: Color.fromHex("262626")
    }

    contentItem: ColumnLayout {
        spacing: 0

        Text {
            objectName: "alertTitle"
            Layout.fillWidth: true
            Layout.topMargin: 18
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: root.title
            color: "white"
            font: Fonts.system(15, true)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "alertMessage"
            visible: root.message !== ""
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: root.message
            color: Qt.rgba(1, 1, 1, 0.8)
            font: Fonts.system(13)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 18
            Layout.preferredHeight: 1
            color: Qt.rgba(1, 1, 1, 0.12)
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            FlatLinkStyle {
                objectName: "cancelButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: root.close()
                contentItem: Text {
                    topPadding: 12
                    bottomPadding: 12
                    text: qsTrId("cancel")
                    color: Color.fromHex("2498d4")
                    font: Fonts.system(15)
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Qt.rgba(1, 1, 1, 0.12)
            }
            FlatLinkStyle {
                objectName: "continueButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: {
                    root.close();
                    root.confirmed();
                }
                contentItem: Text {
                    topPadding: 12
                    bottomPadding: 12
                    text: qsTrId("continue")
                    color: Color.fromHex("2498d4")
                    font: Fonts.system(15, true)
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
