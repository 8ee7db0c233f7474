import QtQuick
import QtQuick.Layouts
import Korvalent

// A settings row: the label as given (never translated) at the leading edge and a capsule
// switch at the trailing edge. The switch shows `isOn` and a tap reports the inverted value
// through `toggled`, for the owner of the setting to store; the row keeps no state.
// `popOverIsPresent` and `popOverText` are accepted and change nothing.
Item {
    id: root

    property bool isOn: false
    property bool popOverIsPresent: false
    property string label
    property var popOverText: undefined

    signal toggled(bool on)

    implicitHeight: Math.max(caption.implicitHeight, toggle.implicitHeight)
    implicitWidth: caption.implicitWidth + 8 + toggle.implicitWidth

    // The capsule switch, 50 x 30, knob 26 with 2 around it: blue gradient when on, a faint
    // flat track when off. The knob slides with a spring on every change of `isOn`.
    component CustomToggle: Item {
        id: toggleRoot

        property bool isOn: false
        signal toggled(bool on)

        implicitWidth: 50
        implicitHeight: 30

        Rectangle {
            id: track
            anchors.fill: parent
            radius: height / 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop {
                    position: 0
                    color: toggleRoot.isOn ? Color.fromHex("2974ff") : Qt.rgba(1, 1, 1, 0.06)
                    Behavior on color { ColorAnimation { duration: 500 } }
                }
                GradientStop {
                    position: 1
                    color: toggleRoot.isOn ? Color.fromHex("2db5ff") : Qt.rgba(1, 1, 1, 0.06)
                    Behavior on color { ColorAnimation { duration: 500 } }
                }
            }
        }

        Rectangle {
            objectName: "knob"
            width: 26
            height: 26
            radius: 13
            color: "white"
            y: 2
            x: toggleRoot.isOn ? toggleRoot.width - width - 2 : 2

            Behavior on x {
                SpringMotion { response: 0.5 }
            }
        }

        TapHandler {
            onTapped: toggleRoot.toggled(!toggleRoot.isOn)
        }
    }

    Text {
        id: caption
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: "white"
        elide: Text.ElideRight
        font: Fonts.rounded("SFProRounded-Regular", 19 / 1.1)
    }

    CustomToggle {
        id: toggle
        objectName: "toggle"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        isOn: root.isOn
        onToggled: (on) => root.toggled(on)
    }
}
