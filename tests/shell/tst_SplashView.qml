import QtQuick
import QtTest
import Korvalent

// The splash covers its content for 2.0 s after it comes on screen, shows a first phrase
// 0.3 s in, fades out, and its phrase timer stops at the first tick after that.
TestCase {
    id: testCase
    name: "SplashView"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: splashComponent
        SplashView {
            width: 370
            height: 800
            Rectangle { objectName: "content"; anchors.fill: parent; color: "red" }
        }
    }

    function test_timeline() {
        const splash = createTemporaryObject(splashComponent, testCase);
        verify(splash.started);
        compare(splash.show, true);
        compare(splash.splashLayer.opacity, 1);
        compare(splash.frazeString, null);
        verify(!splash.phrase.visible);
        // No text item until the first phrase: the first frame needs no fonts.
        compare(splash.phrase.item, null);

        tryVerify(() => splash.frazeString !== null, 2000, "a first phrase");
        verify(splash.frazes.map(key => qsTrId(key)).indexOf(splash.frazeString) >= 0);
        compare(splash.frazeStringIsShow, true);
        verify(splash.phrase.visible);
        compare(splash.phrase.item.text, splash.frazeString);
        verify(splash.phrase.height > 0);
        compare(splash.show, true);

        tryCompare(splash, "show", false, 4000);
        tryCompare(splash.splashLayer, "visible", false, 2000);
        // The layer is gone and the phrase stays; the timer stops on its next tick.
        verify(splash.frazeString !== null);
        tryCompare(splash, "timerRunning", false, 4000);
    }

    function test_coversUntilTwoSeconds() {
        const splash = createTemporaryObject(splashComponent, testCase);
        wait(1000);
        compare(splash.show, true);
        compare(splash.splashLayer.opacity, 1);
    }

    function test_withoutPhrases() {
        const splash = createTemporaryObject(splashComponent, testCase, { frazes: [] });
        wait(600);
        compare(splash.frazeString, null);
        verify(!splash.phrase.visible);
        tryCompare(splash, "show", false, 4000);
    }

    function test_startsWhenShown() {
        const splash = createTemporaryObject(splashComponent, testCase, { visible: false });
        wait(300);
        verify(!splash.started);
        splash.visible = true;
        verify(splash.started);
    }
}
