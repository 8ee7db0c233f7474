import QtQuick
import QtTest
import Korvalent
import ScreensTest

// A kill-switch block left by an earlier session: past the splash, the home screen says so
// for as long as it holds, signed out too, and a tap lifts it.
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

    function cleanup() {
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
}
