import QtQuick
import Korvalent

// The root of the interface, in layers from back to front: the selected tab's screen with
// the tab bar inside the navigation stack, the pushed screens, the bottom sheets, the
// required-update screen, the loader overlay, the toast and the splash.
//
// The tab screens and the update screen are slots: each is a component that the screen's
// own code provides; a slot without one shows nothing.
Item {
    id: root

    property Component homeScreen: Component { HomeView {} }
    property Component assistantScreen: Component { AssistantView {} }
    property Component profileScreen: null
    property Component updateScreen: Component { UpdateScreen {} }

    // Set 1.0 s after "UPDATE_APP" and never cleared here; the update screen may clear it.
    property bool showUpdate: false
    readonly property alias splash: splash

    function selectedTabScreen() {
        switch (StoreVM.selectedTab) {
        case Tab.Tab.home:
            return root.homeScreen;
        case Tab.Tab.assistant:
            return root.assistantScreen;
        case Tab.Tab.profile:
            return root.profileScreen;
        }
        return null;
    }

    function onUpdateApp() {
        updateDelay.start();
    }

    implicitWidth: AppMetrics.windowSize.width
    implicitHeight: AppMetrics.windowSize.height

    Timer {
        id: updateDelay
        interval: 1000
        onTriggered: root.showUpdate = true
    }

    Connections {
        target: ShellEvents
        function onUpdateApp() {
            root.onUpdateApp();
        }
    }

    SplashView {
        id: splash
        anchors.fill: parent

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
                        anchors.fill: parent
                        sourceComponent: root.selectedTabScreen()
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
                visible: root.showUpdate || updateMotion.running
                // Moves in from the bottom edge when shown and out to it when cleared.
                y: root.showUpdate ? 0 : height

                Behavior on y {
                    SpringMotion { id: updateMotion; response: 0.5 }
                }

                Loader {
                    anchors.fill: parent
                    active: root.showUpdate && root.updateScreen !== null
                    sourceComponent: root.updateScreen
                }
            }
        }

        ToastView {
            anchors.fill: parent
        }
    }
}
