import QtQuick
import QtQuick.Layouts
import Korvalent

// A wide blue button of the referral screen, 55 high, with a bold white title.
FlatLinkStyle {
    id: root

    property string title

    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 6
    Layout.bottomMargin: 6

    contentItem: Rectangle {
        implicitHeight: 55
        radius: 14
        color: Color.fromHex("2498d4")

        Text {
            anchors.centerIn: parent
            text: root.title
            color: "white"
            font: Fonts.rounded("SFProRounded-Bold", 18 / 1.1)
        }
    }
}
