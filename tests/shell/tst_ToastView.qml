import QtQuick
import QtTest
import Korvalent

// Toast messages show for a while and a new one replaces the one shown.
TestCase {
    id: testCase
    name: "ToastView"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: toastComponent
        ToastView { width: 370; height: 800; duration: 300 }
    }

    function test_showsThenHides() {
        const view = createTemporaryObject(toastComponent, testCase);
        verify(!view.showing);
        Toast.show("first");
        compare(view.text, "first");
        tryCompare(view, "showing", true, 2000);
        Toast.show("second");
        compare(view.text, "second");
        tryCompare(view, "showing", false, 3000);
    }

    function test_emptyTextShowsNothing() {
        const view = createTemporaryObject(toastComponent, testCase);
        Toast.show("");
        wait(100);
        verify(!view.showing);
    }
}
