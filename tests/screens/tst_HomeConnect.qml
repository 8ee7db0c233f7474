import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The power button against the VPN controller on the simulated backend: signed out it
// opens the profile, with nothing chosen it opens the server list, and with the optimal
// server chosen it connects and disconnects while the screen follows the status.
TestCase {
    id: testCase
    name: "HomeConnect"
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
        StackNavigationVM.clear();
        view = createTemporaryObject(homeComponent, testCase);
        waitForRendering(view);
    }

    function cleanup() {
        Hooks.reset();
        StackNavigationVM.clear();
    }

    function test_signedOutOpensTheProfile() {
        mouseClick(find(view, "powerButton"));
        compare(StoreVM.selectedTab, Tab.Tab.profile);
        compare(StoreVM.status, 1);
    }

    function test_nothingChosenOpensTheServerList() {
        Hooks.signIn();
        mouseClick(find(view, "powerButton"));
        compare(StackNavigationVM.count, 1);
        compare(StoreVM.status, 1);
    }

    function test_connectAndDisconnect() {
        Hooks.signIn();
        // The service is out of reach here: a tunnel kind whose options the server record
        // holds, so that no OpenVPN profile is asked for, let through by the simulated tunnel.
        StoreVM.tunnel = TunnelType.TunnelType.stillpass;
        Hooks.setRunsStillPass(true);
        Hooks.setOptimalServer({
            id: "s1", address: "127.0.0.2", country: "Finland", countryCode: "FI",
            stillPassv6PublicKey: "public-key", stillPassv6Port: 51820,
            stillPassv6ObfsUid: "obfs-uid", stillPassv6ObfsPubKey: "obfs-public-key"
        }, true);
        const title = find(view, "statusTitle");
        compare(title.text, qsTrId("DISCONNECTED"));
        mouseClick(find(view, "powerButton"));
        tryCompare(StoreVM, "status", 2, 5000);
        compare(title.text, qsTrId("CONNECTING"));
        verify(view.isConnectingRotateAnimation);
        verify(view.spinning);
        tryCompare(StoreVM, "status", 3, 10000);
        compare(title.text, qsTrId("CONNECTED"));
        compare(find(view, "statusSymbol").name, "shield.fill");
        verify(!view.isConnectingRotateAnimation);
        // The usage row shows the labels of the data-usage view-model.
        compare(find(view, "downloadValue").text, DataUsageVM.downloadParts[0]);
        compare(find(view, "downloadUnit").text, DataUsageVM.downloadParts[1]);
        // The latency: a dash without a unit until a probe has answered.
        compare(find(view, "pingValue").text, DataUsageVM.pingParts[0]);
        compare(find(view, "pingUnit").text, DataUsageVM.pingParts.length > 1 ? DataUsageVM.pingParts[1] : "");

        mouseClick(find(view, "powerButton"));
        tryCompare(StoreVM, "status", 1, 10000);
        compare(title.text, qsTrId("DISCONNECTED"));
        tryCompare(view, "arcsRotation", 0, 3000);
        verify(Hooks.eventNames().indexOf("stop_vpn") >= 0);
    }
}
