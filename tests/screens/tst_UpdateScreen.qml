import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The required-update screen: the lines of the notice in order with their placeholders,
// the headline, and the update button.
TestCase {
    id: testCase
    name: "UpdateScreen"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: screenComponent
        UpdateScreen {
            width: 370
            height: 800
        }
    }

    function texts(view, name) {
        const found = [];
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i];
                if (child.objectName === name)
                    found.push(child.text);
                walk(child);
            }
        };
        walk(view);
        return found;
    }

    function init() {
        Hooks.reset();
    }

    function test_offersInOrderWithPlaceholders() {
        Hooks.setAppUpdate({ version: "2.1", offers: [
            { title: "Faster", text: "Connects sooner" },
            { text: "No title here" },
            { title: "No text here" },
        ] });
        const view = createTemporaryObject(screenComponent, testCase);
        compare(texts(view, "offerTitle"), ["Faster", "TITLE_NOT_FOUND", "No text here"]);
        compare(texts(view, "offerText"), ["Connects sooner", "No title here", "DESCRIPTION_NOT_FOUND"]);
    }

    function test_noOffers_data() {
        return [
            { tag: "empty list", update: { version: "2.1", offers: [] } },
            { tag: "no list", update: { version: "2.1" } },
            { tag: "no notice", update: {} },
        ];
    }
    function test_noOffers(data) {
        Hooks.setAppUpdate(data.update);
        const view = createTemporaryObject(screenComponent, testCase);
        compare(texts(view, "offerTitle").length, 0);
        verify(findChild(view, "picture").visible);
        verify(findChild(view, "updateButton").visible);
        verify(findChild(view, "headline").text.length > 0);
    }

    function test_followsALaterNotice() {
        const view = createTemporaryObject(screenComponent, testCase);
        Hooks.setAppUpdate({ version: "3.0", offers: [{ title: "New", text: "Shown at once" }] });
        compare(texts(view, "offerTitle"), ["New"]);
        verify(findChild(view, "headline").text.indexOf("3.0") >= 0);
    }

    function test_serviceTextIsShownAsText() {
        Hooks.setAppUpdate({ version: "<b>9</b>", offers: [{ title: "<i>x</i>", text: "a & b" }] });
        const view = createTemporaryObject(screenComponent, testCase);
        verify(findChild(view, "headline").text.indexOf("&lt;b&gt;9&lt;/b&gt;") >= 0);
        compare(texts(view, "offerTitle"), ["<i>x</i>"]);
    }

    function test_updateButtonOpensTheDownloadPageAndStays() {
        Hooks.setAppUpdate({ version: "2.1" });
        const view = createTemporaryObject(screenComponent, testCase);
        waitForRendering(view);
        mouseClick(findChild(view, "updateButton"));
        compare(Hooks.openedUrls, ["https://korvalent.example/download"]);
        verify(view.visible);
    }
}
