import QtQuick
import QtTest
import Korvalent

// The root view: its layers in order, the tab slots, and the update screen 1.0 s after
// "UPDATE_APP".
TestCase {
    id: testCase
    name: "MainView"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: mainComponent
        MainView {
            width: 370
            height: 800
            homeScreen: Component { Text { objectName: "home"; text: "home" } }
            // The assistant slot keeps the real chat screen.
            profileScreen: Component { Text { objectName: "profile"; text: "profile" } }
            updateScreen: Component { Rectangle { objectName: "update"; color: "blue" } }
        }
    }

    Component {
        id: sheetComponent
        BottomSheet {
            objectName: "sheet"
            Item { implicitHeight: 100 }
        }
    }

    property var view: null

    function init() {
        StoreVM.selectedTab = Tab.Tab.home;
        BottomSheetVM.clear();
        view = createTemporaryObject(mainComponent, testCase);
    }

    function cleanup() {
        BottomSheetVM.clear();
    }

    function test_tabSlots_data() {
        return [
            { tag: "home", tab: Tab.Tab.home, shown: "home" },
            { tag: "assistant: the support chat", tab: Tab.Tab.assistant, shown: "assistantView" },
            { tag: "profile", tab: Tab.Tab.profile, shown: "profile" },
        ];
    }
    function test_tabSlots(data) {
        StoreVM.selectedTab = data.tab;
        const slot = findChild(view, "tabScreen");
        // A screen loaded on first use sits inside a Loader of its own.
        const shown = slot.item && slot.item.item !== undefined ? slot.item.item : slot.item;
        if (data.shown === "")
            compare(shown, null);
        else
            compare(shown.objectName, data.shown);
    }

    // The program's root view builds the layers under the splash after the first frame; they
    // come all the same, with the selected tab's screen.
    function test_deferredLayers() {
        const deferred = createTemporaryObject(mainComponent, testCase, { deferFirstScreen: true });
        tryVerify(() => findChild(deferred, "tabScreen") !== null, 5000, "the layers under the splash");
        const slot = findChild(deferred, "tabScreen");
        tryVerify(() => slot.item !== null, 5000, "the home screen");
        compare(slot.item.objectName, "home");
        verify(findChild(deferred, "updateSlot") !== null);
        verify(findChild(deferred, "loaderOverlay") !== null);
    }

    function test_updateScreenOneSecondAfterUpdateApp() {
        const slot = findChild(view, "updateSlot");
        verify(!slot.visible);
        ShellEvents.updateApp();
        wait(500);
        ShellEvents.updateApp(); // a second one sets a flag that is already on its way
        compare(view.showUpdate, false);
        tryCompare(view, "showUpdate", true, 3000);
        verify(slot.visible);
        verify(findChild(view, "update"));
        tryCompare(slot, "y", 0, 3000);
    }

    function test_layersInOrder() {
        BottomSheetVM.append(sheetComponent);
        const sheet = findChild(view, "sheet");
        const slot = findChild(view, "updateSlot");
        const tabs = findChild(view, "tabScreen");
        const overlay = findChild(view, "loaderOverlay");
        const splashLayer = findChild(view, "splashLayer");
        // Back to front: tabs, sheets, update screen, loader, splash. An item drawn later is
        // found above the one drawn before it at the same point.
        const stackOf = item => {
            const chain = [];
            for (let it = item; it; it = it.parent)
                chain.unshift(it);
            return chain;
        };
        const isAbove = (upper, lower) => {
            const a = stackOf(upper), b = stackOf(lower);
            let i = 0;
            while (a[i] === b[i])
                ++i;
            const parent = a[i - 1];
            const siblings = [];
            for (let k = 0; k < parent.children.length; ++k)
                siblings.push(parent.children[k]);
            return a[i].z > b[i].z || (a[i].z === b[i].z && siblings.indexOf(a[i]) > siblings.indexOf(b[i]));
        };
        verify(isAbove(sheet, tabs));
        verify(isAbove(slot, sheet));
        verify(isAbove(overlay, slot));
        verify(isAbove(splashLayer, overlay));
    }
}
