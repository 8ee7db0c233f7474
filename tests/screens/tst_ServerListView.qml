import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The server list: the order of its rows, the highlight, what a tap on a row does, and the
// loading dots of a refresh.
TestCase {
    id: testCase
    name: "ServerListView"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: listComponent
        ServerListView {
            width: 370
            height: 800
        }
    }

    function rows(view) {
        const found = [];
        for (let i = 0; ; ++i) {
            const row = findChild(view, "countryRow" + i);
            if (!row)
                return found;
            found.push(row);
        }
    }

    function titles(view) {
        return rows(view).map(r => r.title);
    }

    function highlighted(view) {
        const lit = rows(view).filter(r => r.highlighted).map(r => r.title);
        if (findChild(view, "optimalRow").highlighted)
            lit.unshift("optimal");
        return lit;
    }

    // The list, laid out: rows are placed on the next polish.
    function createList(properties) {
        const view = createTemporaryObject(listComponent, testCase, properties);
        waitForRendering(view);
        return view;
    }

    function init() {
        Hooks.reset();
    }

    function test_sortedByPingUnmeasuredLastAndStable() {
        Hooks.setServers([{ country: "A120", ping: 120 }, { country: "Bnone" }, { country: "C45", ping: 45 },
                          { country: "D45", ping: 45 }]);
        const view = createList({});
        compare(titles(view), ["C45", "D45", "A120", "Bnone"]);
    }

    function test_freeGroupsNeverShow() {
        Hooks.setServers([{ country: "Paid", ping: 300 }, { country: "Free", ping: 5, free: true }]);
        const view = createList({});
        compare(titles(view), ["Paid"]);
    }

    function test_emptyPremiumListShowsNoSection() {
        Hooks.setServers([{ country: "Free", free: true }]);
        const view = createList({});
        verify(!findChild(view, "sections").visible);
        compare(rows(view).length, 0);
        verify(findChild(view, "topBar").visible);
    }

    function test_highlight_data() {
        return [
            { tag: "country", select: 1, optimal: false, lit: ["Spain"] },
            { tag: "optimal wins over a country", select: 1, optimal: true, lit: ["optimal"] },
            { tag: "nothing chosen", select: -1, optimal: false, lit: [] },
        ];
    }
    function test_highlight(data) {
        Hooks.setServers([{ country: "Italy", ping: 10 }, { country: "Spain", ping: 20 }]);
        if (data.select >= 0)
            Hooks.select(data.select, data.optimal);
        const view = createList({});
        compare(highlighted(view), data.lit);
    }

    function test_highlightIgnoresLetterCase() {
        Hooks.setServers([{ country: "spain", ping: 10 }, { country: "Spain", ping: 20 }]);
        Hooks.select(0, false);
        const view = createList({});
        compare(highlighted(view), ["spain", "Spain"]);
    }

    function test_appearanceIsLogged() {
        const view = createList({});
        compare(Hooks.eventNames(), ["click_server"]);
        // Hidden and shown again (the window closed and reopened): a second appearance.
        view.visible = false;
        compare(Hooks.eventNames(), ["click_server"]);
        view.visible = true;
        compare(Hooks.eventNames(), ["click_server", "click_server"]);
    }

    function test_tapOnCountry_data() {
        return [
            { tag: "disconnected", status: 1, events: ["click_country"] },
            { tag: "connected", status: 3, events: ["stop_vpn", "click_country"] },
            { tag: "connecting", status: 2, events: ["stop_vpn", "click_country"] },
        ];
    }
    function test_tapOnCountry(data) {
        Hooks.setServers([{ country: "Italy", ping: 10 }, { country: "Spain", ping: 20 }]);
        Hooks.setOptimalServer({ country: "Finland", address: "127.0.0.2" }, true);
        Hooks.setStatus(data.status);
        const view = createList({});
        const before = Hooks.eventNames().length;
        mouseClick(rows(view)[1]);
        compare(Hooks.eventNames().slice(before), data.events);
        const click = Hooks.events[Hooks.events.length - 1];
        compare(click.vpn_country, "Spain");
        if (data.status !== 1)
            compare(Hooks.events[before].selected_protocol, "OpenVPN");
        compare(StoreVM.isOptimal, false);
        compare(StoreVM.optimalServer, null);
        compare(StoreVM.selectedServer, Hooks.group(1));
        compare(highlighted(view), ["Spain"]);
        // The list stays open and nothing connects.
        verify(view.visible);
        verify(StoreVM.status !== 2 || data.status === 2);
    }

    function test_tapOnOptimalWithoutServerYet() {
        Hooks.setServers([{ country: "Italy", ping: 10 }]);
        Hooks.setOptimalCandidates([{ country: "Finland", countryCode: "FI", address: "127.0.0.2", ping: 30 }]);
        const view = createList({});
        const optimalRow = findChild(view, "optimalRow");
        verify(!findChild(optimalRow, "rowReadout").visible);
        const before = Hooks.events.length;
        mouseClick(optimalRow);
        const click = Hooks.events[before];
        compare(click.name, "click_country");
        compare(click.vpn_country, "");
        compare(click.server_type, "optimal_server");
        // The pick lands on a later turn of the event loop.
        tryVerify(() => StoreVM.optimalServer !== null, 3000);
        verify(StoreVM.isOptimal);
        compare(highlighted(view), ["optimal"]);
        tryVerify(() => findChild(optimalRow, "rowReadout").visible, 3000);
        compare(findChild(optimalRow, "rowReadout").dots.pingValue, 30);
    }

    function test_refreshShowsLoadingDotsForThreeSeconds() {
        Hooks.setServers([{ country: "Italy", pingAddress: "", ping: 45 }, { country: "Spain", ping: 20 }]);
        Hooks.setOptimalServer({ country: "Finland", address: "127.0.0.2", ping: 30 }, false);
        const view = createList({});
        const readouts = [findChild(view, "optimalRow")].concat(rows(view)).map(r => findChild(r, "rowReadout"));
        verify(readouts.every(r => r.visible));
        mouseClick(findChild(view, "refreshButton"));
        verify(view.vm.updatePingAnimation);
        verify(readouts.every(r => findChild(r, "loadingPing").visible));
        // The probe of Italy's empty ping address failed at once: no answer now.
        verify(Hooks.group(0).noAnswer);
        tryCompare(view.vm, "updatePingAnimation", false, 6000);
        // Once the loading time is over the order follows the new pings: no answer last.
        compare(titles(view), ["Spain", "Italy"]);
        const fresh = rows(view).map(r => findChild(r, "rowReadout"));
        // The loading dots fade out over 0.3 s.
        tryVerify(() => fresh.every(r => !findChild(r, "loadingPing").visible), 2000);
        verify(fresh[1].dots.noAnswer);
        compare(fresh[1].dots.dotCount, 1);
    }

    function test_backButtonDismisses() {
        let dismissed = 0;
        const view = createList({ dismiss: () => ++dismissed });
        mouseClick(findChild(view, "backButton"));
        compare(dismissed, 1);
    }
}
