import QtQuick
import QtTest
import Korvalent

// The busy overlay follows LoaderVM.show: shown on the next turn after setLoading(true),
// hidden 0.4 s after setLoading(false); while shown it takes the clicks meant for the content.
TestCase {
    id: testCase
    name: "LoaderView"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: loaderComponent
        LoaderView {
            width: 370
            height: 800
            size: 70
            property int clicks: 0
            MouseArea {
                anchors.fill: parent
                onClicked: parent.parent.clicks += 1
            }
        }
    }

    property var view: null

    function init() {
        if (LoaderVM.show) {
            LoaderVM.setLoading(false);
            tryCompare(LoaderVM, "show", false, 3000);
        }
        view = createTemporaryObject(loaderComponent, testCase);
    }

    function test_hiddenAtStartAndClicksReachContent() {
        compare(view.overlayOpacity, 0);
        mouseClick(view, 100, 100);
        compare(view.clicks, 1);
    }

    function test_timing() {
        LoaderVM.setLoading(true);
        compare(LoaderVM.show, false); // on the next turn of the event loop
        tryCompare(LoaderVM, "show", true, 1000);
        tryCompare(view, "overlayOpacity", 1, 3000);
        mouseClick(view, 100, 100);
        compare(view.clicks, 0);

        LoaderVM.setLoading(false);
        wait(150);
        compare(LoaderVM.show, true); // still shown well inside the 0.4 s
        tryCompare(LoaderVM, "show", false, 3000);
        tryCompare(view, "overlayOpacity", 0, 3000);
        mouseClick(view, 100, 100);
        compare(view.clicks, 1);
    }

    // The ring is made the first time the overlay shows and turns only while it shows:
    // hidden, it draws nothing at all.
    function test_ringTurnsOnlyWhileShown() {
        const holder = findChild(view, "busyRing");
        compare(holder.item, null);
        wait(50);
        compare(holder.item, null);
        LoaderVM.setLoading(true);
        tryVerify(() => holder.item !== null, 3000);
        const ring = holder.item;
        tryVerify(() => ring.running, 3000);
        LoaderVM.setLoading(false);
        tryCompare(view, "overlayOpacity", 0, 3000);
        verify(!ring.running);
        // Kept for the next time rather than made again.
        compare(holder.item, ring);
    }

    function test_boxAndRingScaleWithSize() {
        const overlay = findChild(view, "loaderOverlay");
        let box = null;
        for (let i = 0; i < overlay.children.length; ++i) {
            const child = overlay.children[i];
            if (child.radius === 10)
                box = child;
        }
        LoaderVM.setLoading(true);
        const holder = findChild(view, "busyRing");
        tryVerify(() => holder.item !== null, 3000);
        const ring = holder.item;
        compare(box.width, 70);
        compare(ring.width, 35);
        compare(ring.lineWidth, 3);
        view.size = 100;
        compare(box.width, 100);
        compare(box.radius, 10);
        compare(ring.width, 50);
        LoaderVM.setLoading(false);
        tryCompare(LoaderVM, "show", false, 3000);
    }
}
