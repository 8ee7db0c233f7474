import QtQuick
import Korvalent

// Shows each Toast message as a pill low in the interface for a few seconds. A
// new message replaces the one shown. It takes no clicks.
Item {
    id: root

    property int duration: 2500
    property string text
    readonly property bool showing: pill.opacity > 0

    Connections {
        target: Toast
        function onMessage(text) {
            if (text === "")
                return;
            root.text = text;
            pill.shown = true;
            hideTimer.restart();
        }
    }

    Timer {
        id: hideTimer
        interval: root.duration
        onTriggered: pill.shown = false
    }

    Rectangle {
        id: pill
        objectName: "toast"
        property bool shown: false

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Above the home screen's server row (its top is 133 from the bottom), so that the
        // chosen location stays readable under a message about it.
        anchors.bottomMargin: 145
        width: Math.min(label.implicitWidth + 32, root.width - 40)
        height: label.implicitHeight + 20
        radius: height / 2
        color: Color.fromHex("262626")
        border.color: Qt.rgba(1, 1, 1, 0.12)
        border.width: 1
        opacity: shown ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }

        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 72)
            text: root.text
            textFormat: Text.PlainText
            color: "white"
            font: Fonts.rounded("SFProRounded-Medium", 15 / 1.1)
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
