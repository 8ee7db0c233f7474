import QtQuick
import QtQuick.Layouts
import Korvalent

// A sign-in choice of the signed-out profile: a full-width pill with an icon and a title.
FlatLinkStyle {
    id: root

    property string iconName
    property string title

    Layout.fillWidth: true
    Layout.leftMargin: 25
    Layout.rightMargin: 25
    Layout.bottomMargin: 8

    contentItem: Rectangle {
        implicitHeight: line.implicitHeight + 28
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.04)
        border.color: Qt.rgba(1, 1, 1, 0.18)
        border.width: 1

        Row {
            id: line
            anchors.centerIn: parent
            spacing: 10

            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                sourceSize: Qt.size(36, 36)
                fillMode: Image.PreserveAspectFit
                source: Assets.image(root.iconName)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.title
                color: "white"
                font: Fonts.rounded("SFProRounded-Medium", 16 / 1.1)
            }
        }
    }
}
