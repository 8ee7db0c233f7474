import QtQuick
import Korvalent

// The layers of the root view under the splash, from back to front: the selected tab's
// screen with the tab bar inside the navigation stack, the pushed screens, the bottom
// sheets, the required-update screen, the loader overlay and the toast. `shell` is the
// MainView that holds the tab slots and the update flag.
Item {
    id: root

    required property Item shell

    LoaderView {
        id: loader
        anchors.fill: parent
        size: 70

        StackNavigation {
            anchors.fill: parent
            stack: StackNavigationVM

            CustomTabView {
                anchors.fill: parent

                Loader {
                    objectName: "tabScreen"
                    property bool firstLoaded: false
                    anchors.fill: parent
                    asynchronous: root.shell.deferFirstScreen && !firstLoaded
                    onLoaded: firstLoaded = true
                    sourceComponent: root.shell.selectedTabScreen()
                }
            }
        }

        Repeater {
            model: BottomSheetVM

            delegate: EntryHost {
                width: loader.width
                height: loader.height
            }
        }

        Item {
            id: updateSlot
            objectName: "updateSlot"
            anchors.fill: parent
            visible: root.shell.showUpdate || updateMotion.running
            // Moves in from the bottom edge when shown and out to it when cleared.
            y: root.shell.showUpdate ? 0 : height

            Behavior on y {
                SpringMotion { id: updateMotion; response: 0.5 }
            }

            Loader {
                anchors.fill: parent
                active: root.shell.showUpdate && root.shell.updateScreen !== null
                sourceComponent: root.shell.updateScreen
            }
        }
    }

    ToastView {
        anchors.fill: parent
    }
}
