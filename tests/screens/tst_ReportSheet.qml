import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The report-a-problem sheet: its five rows in order, its height and the support button.
TestCase {
    id: testCase
    name: "ReportSheet"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: contentComponent
        Item {
            width: 370
            height: 800
            property int closed: 0
            property alias content: content
            ReportSheetContent {
                id: content
                width: 370
                height: implicitHeight
                dismiss: () => parent.closed++
            }
        }
    }

    function offers(view) {
        const found = [];
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i];
                if (child.objectName === "offer")
                    found.push(child);
                walk(child);
            }
        };
        walk(view);
        return found;
    }

    function init() {
        Hooks.reset();
    }

    function test_fiveRowsInOrder() {
        const view = createTemporaryObject(contentComponent, testCase);
        const rows = offers(view);
        compare(rows.map(r => r.icon), ["personalhotspot", "network", "app.badge", "wifi.exclamationmark", "info"]);
        compare(rows.map(r => r.title), [qsTrId("reportBanner0Title"), qsTrId("reportBanner1Title"),
                                         qsTrId("reportBanner2Title"), qsTrId("reportBanner4Title"),
                                         qsTrId("reportBanner3Title")]);
        compare(rows[3].subtitle, qsTrId("reportBanner4Description"));
        compare(rows[4].subtitle, qsTrId("reportBanner3Description"));
        compare(view.content.height, 620);
    }

    function test_sameRowsEachTime() {
        const first = offers(createTemporaryObject(contentComponent, testCase)).map(r => r.offerId);
        const second = offers(createTemporaryObject(contentComponent, testCase)).map(r => r.offerId);
        compare(second, first);
        compare(new Set(first).size, 5);
    }

    function test_rowsDoNothing() {
        const view = createTemporaryObject(contentComponent, testCase);
        waitForRendering(view);
        mouseClick(offers(view)[0]);
        compare(Hooks.openedUrls.length, 0);
        compare(view.closed, 0);
    }

    function test_supportButtonOpensThePageAndStays() {
        const view = createTemporaryObject(contentComponent, testCase);
        waitForRendering(view);
        mouseClick(findChild(view, "supportButton"));
        compare(Hooks.openedUrls, ["https://korvalent.example/support/message"]);
        compare(view.closed, 0);
    }

    function test_closeButtonDismisses() {
        const view = createTemporaryObject(contentComponent, testCase);
        waitForRendering(view);
        mouseClick(findChild(view, "closeButton"));
        compare(view.closed, 1);
    }
}
