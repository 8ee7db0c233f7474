import QtQuick
import QtQuick.Layouts
import QtTest
import Korvalent

// Bottom sheets: dimmed, sprung up from the bottom, dismissed by their content or a tap on
// the dimming, and each removed by its own id 0.25 s later.
TestCase {
    id: testCase
    name: "BottomSheet"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: hostComponent
        Item {
            width: 370
            height: 800
            Repeater {
                model: BottomSheetVM
                delegate: EntryHost { width: 370; height: 800 }
            }
        }
    }

    Component {
        id: sheetComponent
        BottomSheet {
            id: sheet
            sheetType: SheetType.SheetType.sheet
            BottomSheetHeader { text: "Title"; dismiss: sheet.dismiss }
            Item { Layout.preferredHeight: 200 }
        }
    }

    Component {
        id: floatingComponent
        BottomSheet {
            sheetType: SheetType.SheetType.floating
            BottomSheetHeader { text: "Card" }
            Item { Layout.preferredHeight: 100 }
        }
    }

    property var host: null

    function init() {
        BottomSheetVM.clear();
        host = createTemporaryObject(hostComponent, testCase);
    }

    function cleanup() {
        BottomSheetVM.clear();
    }

    function sheets() {
        const found = [];
        for (let i = 0; i < host.children.length; ++i) {
            const entry = host.children[i];
            if (entry.entryId !== undefined && entry.children.length > 0)
                found.push(entry.children[0]);
        }
        return found;
    }

    function settled(sheet) {
        tryVerify(() => Math.abs(sheet.panel.y - (800 - sheet.inset - sheet.panel.height)) < 0.5, 3000);
        tryCompare(findChild(sheet, "dimming"), "opacity", 0.3, 3000);
    }

    function test_emptyDrawsNothing() {
        compare(sheets().length, 0);
    }

    function test_presentSlidesUpOverDimming() {
        BottomSheetVM.append(sheetComponent);
        const sheet = sheets()[0];
        verify(sheet.panel.y >= 800);
        settled(sheet);
    }

    function test_tapOnDimmingDismisses() {
        BottomSheetVM.append(sheetComponent);
        const sheet = sheets()[0];
        settled(sheet);
        mouseClick(host, 185, 100);
        compare(sheet.animation, false);
        tryCompare(BottomSheetVM, "count", 0, 3000);
    }

    function test_tapOnPanelDoesNotDismiss() {
        BottomSheetVM.append(sheetComponent);
        const sheet = sheets()[0];
        settled(sheet);
        mouseClick(host, 185, 800 - sheet.panel.height / 2);
        wait(400);
        compare(BottomSheetVM.count, 1);
        verify(sheet.animation);
    }

    function test_closeButtonAndHeaderWithoutDismiss() {
        BottomSheetVM.append(sheetComponent);
        BottomSheetVM.append(floatingComponent);
        const shown = sheets();
        verify(findChild(shown[0], "closeButton").visible);
        verify(!findChild(shown[1], "closeButton").visible);
    }

    function test_stackedSheetsDismissTopOnly() {
        const lower = BottomSheetVM.append(sheetComponent);
        BottomSheetVM.append(sheetComponent);
        const shown = sheets();
        settled(shown[1]);
        const close = findChild(shown[1], "closeButton");
        mouseClick(close);
        shown[1].dismiss(); // a second call removes nothing more
        tryCompare(BottomSheetVM, "count", 1, 3000);
        compare(BottomSheetVM.idAt(0), lower);
        wait(400);
        compare(BottomSheetVM.count, 1);
        verify(shown[0].animation);
    }

    function test_removingTheLowerSheetKeepsTheUpperShown() {
        const lower = BottomSheetVM.append(sheetComponent);
        const upper = BottomSheetVM.append(sheetComponent);
        settled(sheets()[1]);
        sheets()[0].dismiss();
        tryCompare(BottomSheetVM, "count", 1, 3000);
        const remaining = sheets()[0];
        compare(remaining.entryId, upper);
        verify(remaining.animation);
        settled(remaining);
    }

    function test_shapes_data() {
        return [
            { tag: "sheet", component: sheetComponent, inset: 0 },
            { tag: "floating", component: floatingComponent, inset: 20 },
        ];
    }
    function test_shapes(data) {
        BottomSheetVM.append(data.component);
        const sheet = sheets()[0];
        settled(sheet);
        compare(sheet.panel.x, data.inset);
        compare(sheet.panel.width, 370 - 2 * data.inset);
        fuzzyCompare(sheet.panel.y + sheet.panel.height, 800 - data.inset, 0.5);
    }
}
