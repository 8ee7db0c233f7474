import QtQuick
import QtTest
import Korvalent
import ScreensTest

// Texts that come from the service or from another person are drawn as the characters they
// are: markup in a country's name, an e-mail address, a referral code or a chat message is
// neither rendered nor followed (an <img> would make the app fetch its address).
TestCase {
    id: testCase
    name: "UntrustedText"
    width: 370
    height: 800
    visible: true
    when: windowShown

    readonly property string markup: "<b>x</b><img src=\"http://127.0.0.1:9/p.png\">"

    Component {
        id: homeComponent
        HomeView {
            width: 370
            height: 740
        }
    }
    Component {
        id: listComponent
        ServerListView {
            width: 370
            height: 800
        }
    }
    Component {
        id: profileComponent
        ProfileView {
            width: 370
            height: 700
        }
    }
    Component {
        id: referralComponent
        ReferralView {
            width: 370
            height: 800
        }
    }
    Component {
        id: chatComponent
        AssistantView {
            width: 370
            height: 700
        }
    }
    Component {
        id: plainComponent
        Text {
            textFormat: Text.PlainText
        }
    }

    function init() {
        Hooks.reset();
    }

    function test_markupIsShownAsText_data() {
        return [
            { tag: "home screen's server row", screen: homeComponent, child: ["serverTitle"], shown: markup,
              setUp: () => { Hooks.setServers([{ country: markup, countryCode: "DE" }]); Hooks.select(0, false); } },
            { tag: "server list row", screen: listComponent, child: ["countryRow0", "rowTitle"], shown: markup,
              setUp: () => Hooks.setServers([{ country: markup, countryCode: "DE" }]) },
            { tag: "profile's e-mail", screen: profileComponent, child: ["userEmail"], shown: markup,
              setUp: () => Hooks.signInAs({ id: "u1", email: markup }) },
            { tag: "referral code", screen: referralComponent, child: ["myCode"], shown: markup.toUpperCase(),
              setUp: () => Hooks.signInAs({ id: "u1", promocode: markup }) },
            { tag: "chat message", screen: chatComponent, child: ["messageRow0", "bubbleText"], shown: markup,
              setUp: () => Hooks.setMessages([{ message: markup, fromAssistant: true, createdAt: "2023-12-05T08:05:09.123" }]) },
        ];
    }
    function test_markupIsShownAsText(data) {
        data.setUp();
        const view = createTemporaryObject(data.screen, testCase);
        waitForRendering(view);
        let item = view;
        for (const name of data.child) {
            const parent = item;
            tryVerify(() => findChild(parent, name) !== null, 5000, name);
            item = findChild(parent, name);
        }
        tryCompare(item, "text", data.shown);
        // Drawn as plain text is as wide as the characters themselves; rendered, the markup
        // would shrink to one bold letter and a picture.
        const plain = createTemporaryObject(plainComponent, testCase, { text: data.shown, font: item.font });
        verify(Math.abs(item.implicitWidth - plain.implicitWidth) < 4,
               "drawn " + item.implicitWidth + " wide, as text " + plain.implicitWidth);
    }
}
