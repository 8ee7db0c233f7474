import QtQuick
import Korvalent

// The navigation stack over `content`: every entry of `stack` drawn above it in list order,
// each with its id as IDkey.value. An entry keeps its item for as long as it is listed.
Item {
    id: root

    property SubViewList stack: StackNavigationVM
    default property alias content: contentArea.data

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Repeater {
        model: root.stack

        delegate: EntryHost {
            width: root.width
            height: root.height
        }
    }
}
