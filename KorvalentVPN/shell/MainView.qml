import QtQuick
import Korvalent

// The root of the interface, in layers from back to front: the selected tab's screen with
// the tab bar inside the navigation stack, the pushed screens, the bottom sheets, the
// required-update screen, the loader overlay, the toast and the splash. "SHOW_SERVER_LIST"
// arriving while another tab is selected brings the home tab and the server list.
//
// The tab screens and the update screen are slots: each is a component that the screen's
// own code provides; a slot without one shows nothing.
Item {
    id: root

    // Each screen is loaded by URL, so that its imports and types are read when it is first
    // shown (the home screen after the first frame; most runs never need the others).
    property Component homeScreen: Component { Loader { source: "../screens/HomeView.qml" } }
    property Component assistantScreen: Component { Loader { source: "../screens/chat/AssistantView.qml" } }
    property Component profileScreen: Component { Loader { source: "../account/ProfileView.qml" } }
    property Component updateScreen: Component { Loader { source: "../screens/UpdateScreen.qml" } }

    // Set 1.0 s after "UPDATE_APP" and never cleared here; the update screen may clear it.
    property bool showUpdate: false
    // The layers under the splash and the first tab screen are built after the first frame
    // rather than before it (the program's root view sets it; the splash covers the screen
    // meanwhile).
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

    // A connection asked for with no server chosen (the tray's Connect can ask from any
    // tab): the home screen pushes the server list while it is shown; from another tab the
    // home tab is selected and the list pushed over it here. The home screen made by that
    // selection does not see the same notice: its observer is added while the notice is
    // being delivered, and Qt delivers a signal only to the connections that existed when
    // it was emitted.
    function onShowServerList() {
        if (StoreVM.selectedTab === Tab.Tab.home)
            return;
        StoreVM.selectedTab = Tab.Tab.home;
        if (!d.serverList)
            d.serverList = Qt.createComponent("../screens/ServerListScreen.qml");
        StackNavigationVM.append(d.serverList);
    }

    implicitWidth: AppMetrics.windowSize.width
    implicitHeight: AppMetrics.windowSize.height

    Timer {
        id: updateDelay
        interval: 1000
        onTriggered: root.showUpdate = true
    }

    QtObject {
        id: d
        property Component serverList: null
    }

    Connections {
        target: ShellEvents
        function onUpdateApp() {
            root.onUpdateApp();
        }
        function onShowServerList() {
            root.onShowServerList();
        }
    }

    SplashView {
        id: splash
        anchors.fill: parent

        // Built after the first frame when deferFirstScreen is set, so that the first frame
        // shows the splash alone; loaded by URL so that their imports and types are read
        // only then as well.
        Loader {
            id: layers
            objectName: "mainLayers"
            anchors.fill: parent
            asynchronous: root.deferFirstScreen
            Component.onCompleted: setSource("MainLayers.qml", { shell: root })
        }
    }
}
