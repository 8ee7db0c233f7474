import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The line that says the kill switch's block holds traffic, and lifts it on a tap: for a
// block left by an earlier session (past the splash, signed out too) and behind a tunnel that
// failed, but never while a tunnel comes up behind the block as it should.
TestCase {
    id: testCase
    name: "KillSwitchNotice"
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

    Component {
        id: homeComponent
        HomeView {
            width: 370
            height: 740
        }
    }

    function cleanup() {
        Hooks.reset();
        StoreVM.killSwitch = false;
        Hooks.setKillSwitchBlock(false);
    }

    function test_leftoverBlockIsShownAfterTheSplashAndLifted() {
        Hooks.reset(); // signed out
        Hooks.setKillSwitchBlock(true);
        const view = createTemporaryObject(mainComponent, testCase);
        tryVerify(() => !view.splash.splashLayer.visible, 5000);
        waitForRendering(view);
        // Well past a passing message's time, it is still there.
        wait(3000);
        const line = find(view, "killSwitchBlockLine");
        verify(line !== null);
        verify(line.visible);
        verify(line.width > 0 && line.height > 0);
        verify(find(view, "killSwitchBlockText").text.indexOf("kill switch blocks all traffic") >= 0);

        mouseClick(line);
        tryVerify(() => !line.visible, 2000);
        verify(!KillSwitchBlock.blocking);
    }

    function test_noBlockNoLine() {
        Hooks.reset();
        const view = createTemporaryObject(mainComponent, testCase);
        tryVerify(() => !view.splash.splashLayer.visible, 5000);
        const line = find(view, "killSwitchBlockLine");
        verify(line === null || !line.visible);
    }

    // A connect with the kill switch on raises the block a moment before the tunnel is up
    // (about as long as here): no line then. A connect that fails leaves the block, and the
    // line says so.
    function test_connectBehindTheBlock_data() {
        return [
            { tag: "normal connect", outcome: "connect", status: 3, shown: false },
            { tag: "failed connect", outcome: "fail", status: 1, shown: true },
        ];
    }
    function test_connectBehindTheBlock(data) {
        Hooks.reset();
        Hooks.signIn();
        StoreVM.killSwitch = true;
        // The service is out of reach here: a tunnel kind whose options the server record
        // holds, let through by the simulated tunnel.
        StoreVM.tunnel = TunnelType.TunnelType.stillpass;
        Hooks.setRunsStillPass(true);
        Hooks.setTunnelOutcome(data.outcome);
        Hooks.setOptimalServer({
            id: "s1", address: "127.0.0.2", country: "Finland", countryCode: "FI",
            stillPassv6PublicKey: "public-key", stillPassv6Port: 51820,
            stillPassv6ObfsUid: "obfs-uid", stillPassv6ObfsPubKey: "obfs-public-key"
        }, true);
        const view = createTemporaryObject(homeComponent, testCase);
        waitForRendering(view);
        const line = find(view, "killSwitchBlockLine");
        verify(line !== null);
        let shownWhileComingUp = false;
        const watch = () => { shownWhileComingUp = shownWhileComingUp || (line.visible && StoreVM.status !== 1); };
        line.visibleChanged.connect(watch);

        mouseClick(find(view, "powerButton"));
        tryCompare(StoreVM, "status", 2, 5000);
        tryVerify(() => KillSwitchBlock.blocking, 5000);
        tryCompare(StoreVM, "status", data.status, 10000);
        line.visibleChanged.disconnect(watch);
        verify(!shownWhileComingUp, "the line showed while the tunnel came up");
        verify(KillSwitchBlock.blocking);
        compare(line.visible, data.shown);
        if (data.shown) {
            waitForRendering(view);
            mouseClick(line);
            tryVerify(() => !line.visible, 2000);
            verify(!KillSwitchBlock.blocking);
        }
    }
}
