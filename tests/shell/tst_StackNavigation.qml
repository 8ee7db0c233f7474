import QtQuick
import QtTest
import Korvalent

// Pushed screens: drawn over the content in push order, slid in from the right, and each
// removed by its own id 0.65 s after its dismiss.
TestCase {
    id: testCase
    name: "StackNavigation"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: stackComponent
        StackNavigation {
            width: 370
            height: 800
            stack: StackNavigationVM
            Rectangle { objectName: "content"; anchors.fill: parent; color: "black" }
        }
    }

    Component {
        id: screenComponent
        StackNavigationDefaultTransition {
            id: screen
            objectName: "screen"
            property string seenId: ""
            Rectangle { anchors.fill: parent; color: "navy" }
            Component.onCompleted: seenId = IDkey.value
        }
    }

    Component {
        id: bareComponent
        Rectangle { objectName: "bare"; anchors.fill: parent; color: "teal" }
    }

    property var view: null

    function init() {
        StackNavigationVM.clear();
        view = createTemporaryObject(stackComponent, testCase);
    }

    function cleanup() {
        StackNavigationVM.clear();
    }

    function screens() {
        const found = [];
        for (let i = 0; i < view.children.length; ++i) {
            const host = view.children[i];
            if (host.entryId !== undefined && host.children.length > 0)
                found.push(host.children[0]);
        }
        return found;
    }

    function test_emptyShowsContentOnly() {
        compare(StackNavigationVM.count, 0);
        compare(screens().length, 0);
        verify(findChild(view, "content").visible);
    }

    function test_slidesInFromTheRight() {
        const id = StackNavigationVM.append(screenComponent);
        const screen = screens()[0];
        compare(screen.seenId, id);
        compare(screen.entryId, id);
        verify(screen.offset > 0);
        tryCompare(screen, "offset", 0, 3000);
    }

    function test_dismissRemovesOnlyItsOwnEntryOnce() {
        const first = StackNavigationVM.append(screenComponent);
        const second = StackNavigationVM.append(screenComponent);
        const third = StackNavigationVM.append(screenComponent);
        const shown = screens();
        compare(shown.length, 3);
        // The later entry is drawn above the earlier ones.
        const order = [];
        for (let i = 0; i < view.children.length; ++i)
            order.push(view.children[i]);
        verify(order.indexOf(shown[2].parent) > order.indexOf(shown[0].parent));

        shown[1].dismiss();
        shown[1].dismiss();
        compare(StackNavigationVM.count, 3); // removed only after the slide
        tryCompare(StackNavigationVM, "count", 2, 3000);
        compare(StackNavigationVM.idAt(0), first);
        compare(StackNavigationVM.idAt(1), third);
        wait(800); // the second dismiss finds nothing more to remove
        compare(StackNavigationVM.count, 2);
        // The entries after the removed one keep their own state.
        compare(screens()[1].entryId, third);
        compare(screens()[1].offset, 0);
    }

    function test_unwrappedEntryStays() {
        const id = StackNavigationVM.append(bareComponent);
        verify(findChild(view, "bare"));
        wait(800);
        compare(StackNavigationVM.count, 1);
        StackNavigationVM.remove(id);
        compare(StackNavigationVM.count, 0);
    }
}
