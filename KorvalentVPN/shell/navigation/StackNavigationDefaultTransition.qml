import QtQuick
import Korvalent

// Wraps a pushed screen: it slides in from the right edge when shown and `dismiss()` slides
// it back out and removes its entry 0.65 s later. The screen calls dismiss() as its back
// action; calling it twice removes the entry once.
Item {
    id: root

    default property alias content: screen.data
    property bool animation: false
    property string entryId
    readonly property real offset: screen.x

    anchors.fill: parent

    function dismiss() {
        root.animation = false;
        StackNavigationVM.removeLater(root.entryId, 650);
    }

    Item {
        id: screen
        width: parent.width
        height: parent.height
        x: root.animation ? 0 : AppMetrics.windowSize.width

        Behavior on x {
            SpringMotion { response: 0.6 }
        }
    }

    Component.onCompleted: {
        root.entryId = IDkey.value;
        root.animation = true;
    }
    // Gone for any other reason (its host went away): the entry goes too.
    Component.onDestruction: StackNavigationVM.removeLater(root.entryId, 650)
}
