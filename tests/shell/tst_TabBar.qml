import QtQuick
import QtTest
import Korvalent

// The tab bar writes StoreVM.selectedTab and follows every other writer of it.
TestCase {
    id: testCase
    name: "TabBar"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: tabViewComponent
        CustomTabView {
            width: 370
            height: 800
        }
    }

    property var view: null

    function init() {
        StoreVM.selectedTab = Tab.Tab.home;
        view = createTemporaryObject(tabViewComponent, testCase);
        spy.clear();
        verify(view);
    }

    function marked() {
        const names = ["tab.home", "tab.assistant", "tab.profile"];
        return names.filter(name => findChild(findChild(view, name), "marker").visible);
    }

    function test_startsOnHome() {
        compare(marked(), ["tab.home"]);
        verify(findChild(view, "tab.home").selected);
        verify(!findChild(view, "tab.profile").selected);
    }

    function test_clickSelects_data() {
        return [
            { tag: "assistant", name: "tab.assistant", tab: Tab.Tab.assistant },
            { tag: "profile", name: "tab.profile", tab: Tab.Tab.profile },
            { tag: "home again", name: "tab.home", tab: Tab.Tab.home },
        ];
    }
    function test_clickSelects(data) {
        mouseClick(findChild(view, data.name));
        compare(StoreVM.selectedTab, data.tab);
        compare(marked(), [data.name]);
        // Every tap writes, also the tap on the selected tab.
        compare(spy.count, 1);
    }

    // The dot hangs 12 below the icon's bottom-aligned 6 x 6 place, centred under it.
    function test_markerPlace() {
        const button = findChild(view, "tab.home");
        const marker = findChild(button, "marker");
        const icon = button.contentItem;
        compare(marker.width, 6);
        compare(marker.y + marker.height, icon.height + 12);
        fuzzyCompare(marker.x + marker.width / 2, icon.width / 2, 1);
    }

    function test_followsOtherWriters() {
        StoreVM.selectedTab = Tab.Tab.profile;
        compare(marked(), ["tab.profile"]);
        verify(!findChild(view, "tab.home").selected);
    }

    function test_equalWidthsAndIconSize() {
        const buttons = ["tab.home", "tab.assistant", "tab.profile"].map(name => findChild(view, name));
        fuzzyCompare(buttons[0].width, 370 / 3, 1);
        fuzzyCompare(buttons[1].width, buttons[0].width, 1);
        fuzzyCompare(buttons[2].width, buttons[0].width, 1);
        compare(buttons[0].contentItem.implicitWidth, 21);
        view.width = 600;
        fuzzyCompare(buttons[1].width, 200, 1);
        compare(buttons[1].contentItem.implicitHeight, 21);
    }

    SignalSpy {
        id: spy
        target: StoreVM
        signalName: "selectedTabChanged"
    }
}
