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
    // Loaded when first shown: most runs start on the home tab and never need them.
    property Component assistantScreen: Component { Loader { source: "../screens/chat/AssistantView.qml" } }
    property Component profileScreen: Component { Loader { source: "../account/ProfileView.qml" } }
    property Component updateScreen: Component { Loader { source: "../screens/UpdateScreen.qml" } }

    // Set 1.0 s after "UPDATE_APP" and never cleared here; the update screen may clear it.
    property bool showUpdate: false
    // The first tab screen is built after the first frame, under the splash, rather than
    // before it (the program's root view sets it; the splash covers the screen meanwhile).
    property bool deferFirstScreen: false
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
                        property bool firstLoaded: false
                        anchors.fill: parent
                        asynchronous: root.deferFirstScreen && !firstLoaded
                        sourceComponent: root.selectedTabScreen()
                        onLoaded: firstLoaded = true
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
