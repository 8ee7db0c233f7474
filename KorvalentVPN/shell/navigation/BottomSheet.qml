import QtQuick
import QtQuick.Layouts
import Korvalent

// A modal panel that rises from the bottom over a dimmed interface. `dismiss()` (the
// content's close action, or a tap on the dimmed area) slides it down and removes its entry
// 0.25 s later. A `sheet` is flush with the bottom and sides with its top corners rounded; a
// `floating` sheet is a card 20 in from every edge with all corners rounded.
Item {
    id: root

    property int sheetType: SheetType.SheetType.sheet
    default property alias content: column.data
    property bool animation: false
    property string entryId
    readonly property color kBottomSheetColor: Color.fromHex("131313")
    readonly property real inset: sheetType === SheetType.SheetType.floating ? 20 : 0
    readonly property alias panel: panel

    anchors.fill: parent

    function dismiss() {
        root.animation = false;
        BottomSheetVM.removeLater(root.entryId, 250);
    }

    Rectangle {
        id: dimming
        objectName: "dimming"
        anchors.fill: parent
        color: "black"
        opacity: root.animation ? 0.3 : 0

        Behavior on opacity {
            SpringMotion { response: 0.6 }
        }

        MouseArea {
            anchors.fill: parent
            enabled: root.animation
            onClicked: root.dismiss()
        }
    }

    Item {
        id: panel
        objectName: "panel"
        x: root.inset
        width: root.width - 2 * root.inset
        height: column.implicitHeight
        y: root.height - root.inset - height + (root.animation ? 0 : AppMetrics.windowSize.height)

        Behavior on y {
            SpringMotion { response: 0.6 }
        }

        // The panel takes the clicks that land on it, so they never reach the dimming.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        RoundedCornersShape {
            anchors.fill: parent
            radius: 20
            corners: root.sheetType === SheetType.SheetType.floating ? RectCorner.RectCorner.allCorners
                                                           : RectCorner.RectCorner.topLeft | RectCorner.RectCorner.topRight
            color: root.kBottomSheetColor
        }

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
        }
    }

    Component.onCompleted: {
        root.entryId = IDkey.value;
        root.animation = true;
    }
    Component.onDestruction: BottomSheetVM.removeLater(root.entryId, 250)
}
