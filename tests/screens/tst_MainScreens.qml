import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The screens in the root view: the home tab, the server list pushed over it and popped
// by its back button, the report sheet, and the update screen after "UPDATE_APP".
TestCase {
    id: testCase
    name: "MainScreens"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: mainComponent
        MainView {
            width: 370
            height: 800
        }
    }

    property var view: null

    // By objectName through the visual tree (items of the navigation hosts included).
    function find(item, name) {
        if (!item)
            return null;
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    function init() {
        Hooks.reset();
        StoreVM.selectedTab = Tab.Tab.home;
        StackNavigationVM.clear();
        BottomSheetVM.clear();
        view = createTemporaryObject(mainComponent, testCase);
        // Past the splash.
        tryVerify(() => !view.splash.splashLayer.visible, 5000);
        waitForRendering(view);
    }

    function cleanup() {
        StackNavigationVM.clear();
        BottomSheetVM.clear();
    }

    function test_homeTabShowsTheHomeScreen() {
        verify(find(view, "homeView") !== null);
        StoreVM.selectedTab = Tab.Tab.profile;
        compare(find(view, "homeView"), null);
    }

    // A toast (e.g. the one of a refused connection) leaves the chosen location readable.
    function test_toastClearsTheServerRow() {
        Hooks.setServers([{ country: "Germany", countryCode: "DE", ping: 45 }]);
        Hooks.select(0, false);
        Toast.show("A message that the user reads above the server row");
        const toast = find(view, "toast");
        tryVerify(() => toast.opacity === 1, 2000);
        const row = find(view, "serverRow");
        const rowTop = row.mapToItem(view, 0, 0).y;
        const toastBottom = toast.mapToItem(view, 0, toast.height).y;
        verify(toastBottom <= rowTop, toastBottom + " > " + rowTop);
    }

    function test_serverListPushedAndPopped() {
        Hooks.setServers([{ country: "Italy", ping: 10 }]);
        mouseClick(find(view, "serverTitle"));
        compare(StackNavigationVM.count, 1);
        const back = find(view, "backButton");
        verify(back !== null);
        waitForRendering(view);
        tryVerify(() => back.mapToItem(view, 0, 0).x < 100, 3000); // slid in
        verify(find(view, "countryRow0") !== null);
        mouseClick(back);
        tryCompare(StackNavigationVM, "count", 0, 3000);
    }

    function test_reportSheetOpensAndCloses() {
        mouseClick(find(view, "reportButton"));
        compare(BottomSheetVM.count, 1);
        const close = find(view, "closeButton");
        verify(close !== null);
        verify(find(view, "supportButton") !== null);
        // The sheet springs up from below the window.
        tryVerify(() => close.mapToItem(view, 0, 0).y < 250, 3000);
        mouseClick(close);
        tryCompare(BottomSheetVM, "count", 0, 3000);
    }

    function test_updateScreenAfterUpdateApp() {
        Hooks.setAppUpdate({ version: "2.1", offers: [{ title: "Faster", text: "Much" }] });
        tryVerify(() => view.showUpdate, 3000);
        const slot = find(view, "updateSlot");
        tryVerify(() => find(slot, "updateButton") !== null, 3000);
        verify(find(slot, "headline").text.indexOf("2.1") >= 0);
        // The screen stays: its button opens the download page and nothing closes it.
        waitForRendering(view);
        tryCompare(slot, "y", 0, 3000);
        mouseClick(find(slot, "updateButton"));
        compare(Hooks.openedUrls, ["https://korvalent.example/download"]);
        verify(view.showUpdate);
    }
}
