import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The latency dots: the shown value, its dots and colour, re-measuring only on
// "server.update.ping", and the loading dots.
TestCase {
    id: testCase
    name: "PingViews"
    width: 370
    height: 200
    visible: true
    when: windowShown

    Component {
        id: groupView
        PingView {}
    }
    Component {
        id: serverView
        PingForServerView {}
    }
    Component {
        id: loading
        LoadingPing {}
    }

    Component {
        id: readout
        PingReadout {}
    }

    function init() {
        Hooks.reset();
    }

    function test_dotsFollowTheStoredPing_data() {
        return [
            { tag: "absent", json: { country: "A" }, dots: 5, clear: true },
            { tag: "0", json: { country: "A", ping: 0 }, dots: 5, clear: true },
            { tag: "1", json: { country: "A", ping: 1 }, dots: 5, clear: true },
            { tag: "2", json: { country: "A", ping: 2 }, dots: 5, clear: false },
            { tag: "60", json: { country: "A", ping: 60 }, dots: 5, clear: false },
            { tag: "61", json: { country: "A", ping: 61 }, dots: 4, clear: false },
            { tag: "200", json: { country: "A", ping: 200 }, dots: 4, clear: false },
            { tag: "201", json: { country: "A", ping: 201 }, dots: 3, clear: false },
            { tag: "600", json: { country: "A", ping: 600 }, dots: 2, clear: false },
            { tag: "601", json: { country: "A", ping: 601 }, dots: 1, clear: true },
            { tag: "1.5", json: { country: "A", ping: 1.5 }, dots: 1, clear: true },
        ];
    }
    function test_dotsFollowTheStoredPing(data) {
        Hooks.setServers([data.json]);
        const view = createTemporaryObject(groupView, testCase, { server: Hooks.group(0) });
        compare(view.dotCount, data.dots);
        compare(view.dotColor.a === 0, data.clear);
        // The drawn row: that many dots of that colour.
        const row = findChild(view, "dots");
        compare(row.children.length - 1, data.dots); // the Repeater is a child too
    }

    function test_laterWritesDoNotMoveTheDots() {
        Hooks.setServers([{ country: "A", ping: 45 }]);
        const view = createTemporaryObject(groupView, testCase, { server: Hooks.group(0) });
        Hooks.setServers([{ country: "A", ping: 500 }]); // another list; the view keeps its record
        compare(view.pingValue, 45);
    }

    function test_remeasuresOnServerUpdatePing() {
        // An empty ping address cannot be resolved: no answer at once, the slowest class.
        Hooks.setServers([{ country: "A", pingAddress: "", ping: 45 }, { country: "B", ping: 45 }]);
        const failing = createTemporaryObject(groupView, testCase, { server: Hooks.group(0) });
        const unprobed = createTemporaryObject(groupView, testCase, { server: Hooks.group(1) });
        compare(failing.pingValue, 45);
        verify(!failing.noAnswer);
        Hooks.post("server.update.ping");
        verify(failing.noAnswer);
        compare(failing.dotCount, 1);
        verify(failing.dotColor.a === 0);
        compare(findChild(failing, "dots").children.length - 1, 1);
        // Without a ping address nothing is probed and the value stays.
        compare(unprobed.pingValue, 45);
    }

    function test_serverWithoutAddressHasNoAnswer() {
        Hooks.setOptimalServer({ country: "Optimal", ping: 80 }, true);
        const view = createTemporaryObject(serverView, testCase, { server: StoreVM.optimalServer });
        compare(view.pingValue, 80);
        compare(view.dotCount, 4);
        Hooks.post("server.update.ping");
        verify(view.noAnswer);
        compare(view.dotCount, 1);
        verify(StoreVM.optimalServer.noAnswer);
        verify(!StoreVM.optimalServer.hasPing);
    }

    // In a list row the loading dots pulse only during a refresh: not when the row is made,
    // from the refresh's start, and they fade out over 0.3 s after it, then rest.
    function test_loadingDotsFollowTheRefresh() {
        Hooks.setServers([{ country: "A", ping: 45 }]);
        const view = createTemporaryObject(readout, testCase, { group: Hooks.group(0) });
        const loading = findChild(view, "loadingPing");
        const dots = [];
        for (let i = 0; i < loading.children[0].children.length; ++i) {
            if (loading.children[0].children[i].objectName === "loadingDot")
                dots.push(loading.children[0].children[i]);
        }
        compare(dots.length, 5);
        verify(!loading.visible);
        verify(dots.every(d => !d.pulsing));

        view.loading = true;
        verify(loading.visible);
        verify(dots.every(d => d.pulsing));
        tryCompare(loading, "opacity", 1, 2000);

        view.loading = false;
        verify(loading.visible); // fading out
        tryVerify(() => !loading.visible, 2000);
        verify(dots.every(d => !d.pulsing));
        verify(dots.every(d => d.scale_ === 1.0));
    }

    function test_loadingDotsPulseInTurn() {
        const view = createTemporaryObject(loading, testCase);
        const dots = [];
        for (let i = 0; i < view.children[0].children.length; ++i) {
            const child = view.children[0].children[i];
            if (child.objectName === "loadingDot")
                dots.push(child);
        }
        compare(dots.length, 5);
        compare(dots.map(d => d.delay), [0, 0.2, 0.4, 0.6, 0.8]);
        verify(dots.every(d => d.pulsing));
        // The first dot grows towards 1.3 at once.
        tryVerify(() => dots[0].scale_ > 1.0, 2000);
    }
}
