import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The home screen: status to title, symbol and colours; the spinning of the arcs; the
// server row's three faces; the pushes of the server list and the report sheet.
TestCase {
    id: testCase
    name: "HomeView"
    width: 370
    height: 740
    visible: true
    when: windowShown

    Component {
        id: homeComponent
        HomeView {
            width: 370
            height: 740
        }
    }

    property var view: null

    function init() {
        Hooks.reset();
        StackNavigationVM.clear();
        BottomSheetVM.clear();
        view = createTemporaryObject(homeComponent, testCase);
        waitForRendering(view);
    }

    function cleanup() {
        StackNavigationVM.clear();
        BottomSheetVM.clear();
    }

    function test_statusTitleSymbolAndColours_data() {
        return [
            { tag: "0 invalid", status: 0, key: "DISCONNECTED", symbol: "shield.slash.fill", colors: ["1c4cfe", "0e78cc"], busy: false },
            { tag: "1 disconnected", status: 1, key: "DISCONNECTED", symbol: "shield.slash.fill", colors: ["1c4cfe", "0e78cc"], busy: false },
            { tag: "2 connecting", status: 2, key: "CONNECTING", symbol: "shield.slash.fill", colors: ["d08602", "ff9b00"], busy: true },
            { tag: "3 connected", status: 3, key: "CONNECTED", symbol: "shield.fill", colors: ["1da812", "21ce10"], busy: false },
            { tag: "4 reasserting", status: 4, key: "DISCONNECTED", symbol: "shield.slash.fill", colors: ["1c4cfe", "0e78cc"], busy: false },
            { tag: "5 disconnecting", status: 5, key: "DISCONNECTING", symbol: "shield.slash.fill", colors: ["d08602", "ff9b00"], busy: true },
        ];
    }
    function test_statusTitleSymbolAndColours(data) {
        Hooks.setStatus(data.status);
        compare(findChild(view, "statusTitle").text, qsTrId(data.key));
        compare(findChild(view, "statusSymbol").name, data.symbol);
        const face = findChild(view, "face");
        compare(face.color, Color.fromHex(data.colors[0]));
        compare(face.border.color, Color.fromHex(data.colors[1]));
        // Busy: a 0.4 arc and the second arc half a circle on; else a full ring alone.
        const label = findChild(view, "arcs").parent;
        compare(label.firstArcTrim, data.busy ? 0.4 : 1.0);
        compare(label.secondArcOpacity, data.busy ? 1 : 0);
        compare(findChild(view, "secondArc").rotation, 180);
    }

    function test_arcsSpinWhileBusyAndReturn() {
        Hooks.setStatus(2); // its change effect posts "handleUpdateVPNStatus" too
        Hooks.postConnecting(true);
        verify(view.isConnectingRotateAnimation);
        verify(view.spinning);
        // Over and over: still turning after more than one 1.3 s round.
        wait(1600);
        verify(view.spinning);
        Hooks.setStatus(1);
        Hooks.postConnecting(false);
        verify(!view.isConnectingRotateAnimation);
        tryCompare(view, "arcsRotation", 0, 3000);
        tryCompare(view, "spinning", false, 3000);
    }

    function test_trueWhileIdleTurnsOnceAndStays() {
        Hooks.postConnecting(true);
        verify(view.isConnectingRotateAnimation);
        tryCompare(view, "arcsRotation", 355, 3000);
        tryCompare(view, "spinning", false, 3000);
        compare(view.arcsRotation, 355);
    }

    function test_notificationWithoutABoolChangesNothing_data() {
        return [
            { tag: "no user info", post: () => Hooks.post("handleUpdateVPNStatus") },
            { tag: "other key", post: () => Hooks.post("handleUpdateVPNStatus", { connecting: true }) },
            { tag: "text value", post: () => Hooks.postConnectingText("true") },
            { tag: "number value", post: () => Hooks.postConnecting(1) },
        ];
    }
    function test_notificationWithoutABoolChangesNothing(data) {
        data.post();
        verify(!view.isConnectingRotateAnimation);
        verify(!view.spinning);
    }

    function test_eachAppearanceSyncsOnce() {
        Hooks.reset();
        const other = createTemporaryObject(homeComponent, testCase);
        compare(Hooks.postedCount("handleUpdateVPNStatus"), 1);
        other.visible = false;
        other.visible = true;
        compare(Hooks.postedCount("handleUpdateVPNStatus"), 2);
    }

    function test_appearingWhileConnectingStartsTheSpin() {
        Hooks.setStatus(2);
        const other = createTemporaryObject(homeComponent, testCase);
        verify(other.isConnectingRotateAnimation);
        verify(other.spinning);
    }

    function test_serverRow_data() {
        return [
            { tag: "nothing chosen", select: -1, optimal: false, withOptimal: false,
              title: qsTrId("choose.server"), picture: false, dots: "" },
            { tag: "country group", select: 0, optimal: false, withOptimal: true,
              title: "Germany", picture: true, dots: "group" },
            { tag: "group without code", select: 1, optimal: false, withOptimal: false,
              title: "Nowhere", picture: false, dots: "group" },
            { tag: "optimal server", select: 0, optimal: true, withOptimal: true,
              title: "Finland", picture: true, dots: "optimal" },
            { tag: "optimal without server", select: 0, optimal: true, withOptimal: false,
              title: qsTrId("choose.server"), picture: false, dots: "" },
        ];
    }
    function test_serverRow(data) {
        Hooks.setServers([{ country: "Germany", countryCode: "DE", ping: 45 }, { country: "Nowhere", ping: 300 }]);
        if (data.withOptimal)
            Hooks.setOptimalServer({ country: "Finland", countryCode: "FI", address: "127.0.0.2", ping: 150 }, data.optimal);
        if (data.select >= 0)
            Hooks.select(data.select, data.optimal);
        compare(findChild(view, "serverTitle").text, data.title);
        compare(findChild(view, "serverFlag").visible, data.picture);
        compare(findChild(view, "serverDisc").visible, !data.picture);
        const groupDots = findChild(view, "groupDots");
        const optimalDots = findChild(view, "optimalDots");
        compare(groupDots.visible, data.dots === "group");
        compare(optimalDots.visible, data.dots === "optimal");
        // A hidden indicator holds no record, so it never probes.
        compare(groupDots.server !== null, data.dots === "group");
        compare(optimalDots.server !== null, data.dots === "optimal");
        if (data.dots === "group")
            compare(groupDots.pingValue, data.select === 0 ? 45 : 300);
        if (data.dots === "optimal")
            compare(optimalDots.pingValue, 150);
    }

    // The start-up probes report after the row is made: the row shows what they store.
    function test_serverRowFollowsTheRecordsPing_data() {
        return [{ tag: "country group", optimal: false }, { tag: "optimal server", optimal: true }];
    }
    function test_serverRowFollowsTheRecordsPing(data) {
        Hooks.setServers([{ country: "Germany", countryCode: "DE" }]);
        Hooks.setOptimalServer({ country: "Finland", countryCode: "FI", address: "127.0.0.2" }, data.optimal);
        Hooks.select(0, data.optimal);
        const dots = findChild(view, data.optimal ? "optimalDots" : "groupDots");
        compare(dots.pingValue, 0);
        Hooks.storePing(data.optimal ? StoreVM.optimalServer : Hooks.group(0), 250);
        compare(dots.pingValue, 250);
        compare(dots.dotCount, 3);
    }

    function test_serverRowPushesTheList() {
        mouseClick(findChild(view, "serverTitle"));
        compare(StackNavigationVM.count, 1);
    }

    function test_everyShowServerListPushesOneList() {
        Hooks.post("SHOW_SERVER_LIST");
        Hooks.post("SHOW_SERVER_LIST");
        compare(StackNavigationVM.count, 2);
    }

    function test_reportButtonPresentsTheSheet() {
        mouseClick(findChild(view, "reportButton"));
        compare(BottomSheetVM.count, 1);
        compare(StackNavigationVM.count, 0);
    }
}
