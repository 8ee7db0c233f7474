import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The profile screen: its two faces by the access token alone, the header's support link,
// the switches, the sheets it presents, and each confirmation's "continue" and "cancel".
// The service is never reached (its mirrors point at a closed port): the account actions
// show up as their analytics events.
TestCase {
    id: testCase
    name: "ProfileView"
    width: 370
    height: 800
    visible: true
    when: windowShown

    Component {
        id: profileComponent
        ProfileView {
            width: 370
            height: 700
        }
    }

    Component {
        id: emailSheetComponent
        AuthEmailView {
            width: 370
        }
    }

    Component {
        id: protocolSheetComponent
        ProtocolSheetContent {
            width: 370
        }
    }

    Component {
        id: referralComponent
        ReferralView {
            width: 370
            height: 800
            property int closed: 0
            dismiss: () => closed++
        }
    }

    function init() {
        Hooks.reset();
        BottomSheetVM.clear();
        StoreVM.obfs = false;
    }
    function cleanup() {
        BottomSheetVM.clear();
    }

    function test_facesFollowTheToken() {
        const view = createTemporaryObject(profileComponent, testCase);
        const qr = findChild(view, "qrSection");
        const stealth = findChild(view, "stealthRow");
        verify(qr.visible);
        verify(findChild(view, "googleButton").visible);
        verify(!stealth.visible);

        Hooks.signIn();
        tryVerify(() => stealth.visible);
        verify(!qr.visible);
        compare(findChild(view, "userEmail").text, "user@example.test");
        // A fresh profile's protocol is OpenVPN, which Linux carries.
        compare(findChild(view, "protocolName").text, "Delta");
        // Stealth says that it feeds StillPass only.
        const note = findChild(view, "stealthNote");
        verify(note.visible);
        verify(note.text.indexOf("StillPass") >= 0);

        StoreVM.logout();
        tryVerify(() => qr.visible);
        verify(!stealth.visible);
    }

    // Where no browser can be started for the Google sign-in, the profile says so under the
    // button and shows the sign-in address, selectable and with a button that copies it, in
    // full view, while the sign-in waits for it. A browser command that started may still have
    // opened nothing: a line under the button offers the same address, and its tap copies it
    // and shows it as when no browser could be started.
    function test_googleWithoutABrowser_data() {
        return [
            { tag: "no browser, English", lang: "en", opens: false,
              hint: "No browser could be opened. To sign in with Google, open this address in any browser:",
              copy: "Copy address" },
            { tag: "no browser, Russian", lang: "ru", opens: false,
              hint: "Браузер не открылся. Чтобы войти через Google, откройте этот адрес в любом браузере:",
              copy: "Копировать адрес" },
            { tag: "a browser command, English", lang: "en", opens: true,
              fallback: "Browser did not open? Copy the address",
              hint: "No browser could be opened. To sign in with Google, open this address in any browser:",
              copy: "Copy address" },
            { tag: "a browser command, Russian", lang: "ru", opens: true,
              fallback: "Браузер не открылся? Скопируйте адрес",
              hint: "Браузер не открылся. Чтобы войти через Google, откройте этот адрес в любом браузере:",
              copy: "Копировать адрес" },
        ];
    }
    function test_googleWithoutABrowser(data) {
        verify(Hooks.setLanguage(data.lang));
        Hooks.setGoogleBrowser(data.opens);
        const view = createTemporaryObject(profileComponent, testCase);
        const panel = findChild(view, "googleManualAddress");
        const fallback = findChild(view, "googleBrowserFallback");
        verify(!panel.visible);
        verify(!fallback.visible);
        waitForRendering(view);
        mouseClick(findChild(view, "googleButton"));
        const port = Hooks.googleListeningPort();
        verify(port !== 0, "the sign-in waits for its redirect");
        const prefix = "https://accounts.example/o/oauth2/auth?";
        if (data.opens) {
            compare(Hooks.openedUrls.length, 1);
            verify(Hooks.openedUrls[0].startsWith(prefix), Hooks.openedUrls[0]);
            tryVerify(() => fallback.visible);
            verify(!panel.visible);
            const label = findChild(fallback, "googleBrowserFallbackLabel");
            compare(label.text, data.fallback);
            waitForRendering(view);
            const p = fallback.mapToItem(view, 0, 0);
            verify(fallback.width > 0 && fallback.height > 0);
            verify(p.x >= 0 && p.x + fallback.width <= view.width && p.y >= 0 && p.y + fallback.height <= view.height,
                   "fallback at " + p.x + "," + p.y + " " + fallback.width + "x" + fallback.height);
            verify(label.contentWidth <= label.width + 0.5 && label.contentHeight <= label.height + 0.5);
            verify(fallback.y + fallback.height <= findChild(view, "emailButton").y, "the e-mail button stays below");
            mouseClick(fallback);
        }
        tryVerify(() => panel.visible);
        const hint = findChild(panel, "googleManualHint");
        const address = findChild(panel, "googleManualAddressText");
        const copy = findChild(panel, "googleCopyAddressButton");
        compare(hint.text, data.hint);
        compare(findChild(copy, "googleCopyAddressLabel").text, data.copy);
        verify(address.text.startsWith(prefix), address.text);
        verify(address.text.indexOf("redirect_uri=http%3A%2F%2F127.0.0.1%3A" + port + "%2F") > 0, address.text);
        verify(address.readOnly && address.selectByMouse);
        // Every part whole on screen: no text wider than its item, no item past the view.
        waitForRendering(view);
        for (const item of [panel, hint, address, copy]) {
            const p = item.mapToItem(view, 0, 0);
            verify(item.visible && item.width > 0 && item.height > 0, item.objectName);
            verify(p.x >= 0 && p.x + item.width <= view.width && p.y >= 0 && p.y + item.height <= view.height,
                   item.objectName + " at " + p.x + "," + p.y + " " + item.width + "x" + item.height);
        }
        verify(hint.contentWidth <= hint.width + 0.5 && hint.contentHeight <= hint.height + 0.5);
        verify(address.contentWidth <= address.width + 0.5 && address.contentHeight <= address.height + 0.5);
        verify(panel.y + panel.height <= findChild(view, "emailButton").y, "the e-mail button stays below");

        verify(!fallback.visible, "the panel says it all");
        if (data.opens)
            compare(Hooks.clipboardText(), address.text, "copied by the fallback's tap");

        mouseClick(copy);
        compare(Hooks.clipboardText(), address.text);
        compare(Hooks.googleListeningPort(), port);
    }

    function test_supportLinkOpensTheBrowser() {
        const view = createTemporaryObject(profileComponent, testCase);
        verify(!findChild(view, "messengerButton").visible);
        mouseClick(findChild(view, "supportButton"));
        tryCompare(Hooks, "openedUrls", [view.vm.supportPageUrl]);
    }

    function test_switchWritesTheSetting() {
        const view = createTemporaryObject(profileComponent, testCase);
        Hooks.signIn();
        const toggle = findChild(findChild(view, "stealthRow"), "toggle");
        tryVerify(() => toggle.visible);
        waitForRendering(view);
        mouseClick(toggle);
        verify(StoreVM.obfs);
        mouseClick(toggle);
        verify(!StoreVM.obfs);
    }

    function test_sheetsArePresented_data() {
        return [
            { tag: "e-mail sign-in", signedIn: false, button: "emailButton" },
            { tag: "protocol chooser", signedIn: true, button: "protocolRow" },
        ];
    }
    function test_sheetsArePresented(data) {
        const view = createTemporaryObject(profileComponent, testCase);
        if (data.signedIn)
            Hooks.signIn();
        const button = findChild(view, data.button);
        tryVerify(() => button.visible);
        waitForRendering(view);
        mouseClick(button);
        compare(BottomSheetVM.count, 1);
    }

    // Every protocol is a row of the chooser, and a click stores it (0.3 s later).
    function test_chooserOffersEveryProtocol_data() {
        return [
            { tag: "IKEv2", row: "row_ikev2", title: "Alpha", tunnel: TunnelType.TunnelType.ikev2 },
            { tag: "OpenVPN", row: "row_openvpn", title: "Delta", tunnel: TunnelType.TunnelType.openvpn },
            { tag: "StillPass", row: "row_stillpass", title: "Gamma", tunnel: TunnelType.TunnelType.stillpass },
        ];
    }
    function test_chooserOffersEveryProtocol(data) {
        const sheet = createTemporaryObject(protocolSheetComponent, testCase);
        const row = findChild(sheet, data.row);
        verify(row);
        verify(row.visible);
        compare(row.title, data.title);
        StoreVM.tunnel = data.tunnel === TunnelType.TunnelType.ikev2 ? TunnelType.TunnelType.openvpn
                                                                     : TunnelType.TunnelType.ikev2;
        verify(!row.selected);
        waitForRendering(sheet);
        mouseClick(row);
        tryCompare(StoreVM, "tunnel", data.tunnel);
        verify(row.selected);
    }

    function test_confirmations_data() {
        return [
            { tag: "unlink, cancel", flag: "showConfirmErase", alert: "unlinkAlert", button: "cancelButton", event: "" },
            { tag: "unlink, continue", flag: "showConfirmErase", alert: "unlinkAlert", button: "continueButton", event: "user_unlink_devices" },
            { tag: "log out, cancel", flag: "showConfirmLogout", alert: "logoutAlert", button: "cancelButton", event: "" },
            { tag: "log out, continue", flag: "showConfirmLogout", alert: "logoutAlert", button: "continueButton", event: "log_out" },
            { tag: "delete, cancel", flag: "showConfirmRemove", alert: "deleteAccountAlert", button: "cancelButton", event: "" },
            { tag: "delete, continue", flag: "showConfirmRemove", alert: "deleteAccountAlert", button: "continueButton", event: "delete_account" },
        ];
    }
    function test_confirmations(data) {
        const view = createTemporaryObject(profileComponent, testCase);
        Hooks.signIn();
        const alert = findChild(view, data.alert);
        verify(!alert.opened);
        view[data.flag] = true;
        tryVerify(() => alert.opened);
        const button = findChild(alert.contentItem, data.button);
        verify(button);
        mouseClick(button);
        tryVerify(() => !alert.visible);
        compare(view[data.flag], false);
        compare(Hooks.eventNames(), data.event === "" ? [] : [data.event]);
        // Only a confirmed log-out signs out.
        compare(StoreVM.isSignedIn, data.event !== "log_out");
    }

    function test_referralTileOpensTheReferralScreen() {
        const view = createTemporaryObject(profileComponent, testCase);
        Hooks.signIn();
        const tile = findChild(view, "tile_referral");
        tryVerify(() => tile.visible);
        waitForRendering(view);
        const before = StackNavigationVM.count;
        mouseClick(tile);
        verify(view.showRefferal);
        compare(StackNavigationVM.count, before + 1);
        StackNavigationVM.clear();
    }

    // Typed or pasted blanks never reach the address field; capitals stay.
    function test_emailFieldDropsBlanks() {
        const sheet = createTemporaryObject(emailSheetComponent, testCase);
        const field = findChild(findChild(sheet, "emailStep"), "field");
        field.forceActiveFocus();
        for (const c of ["A", " ", ",", "b"])
            keyClick(c);
        compare(sheet.vm.email, "Ab");
        compare(field.text, "Ab");
    }

    // The invite-friends title is whole in both languages, on the referral screen (one line
    // across it) and on its profile tile.
    function test_inviteTitleFits_data() {
        return [
            { tag: "English", lang: "en", title: "Invite friends" },
            { tag: "Russian", lang: "ru", title: "Пригласить друзей" },
        ];
    }
    function test_inviteTitleFits(data) {
        verify(Hooks.setLanguage(data.lang));
        Hooks.signIn();
        const referral = createTemporaryObject(referralComponent, testCase);
        const profile = createTemporaryObject(profileComponent, testCase);
        const tile = findChild(profile, "tile_referral");
        tryVerify(() => tile.visible);
        waitForRendering(profile);
        const titles = [[referral, findChild(referral, "referralTitle")], [profile, findChild(tile, "tileTitle")]];
        for (const [view, title] of titles) {
            compare(title.text, data.title);
            const p = title.mapToItem(view, 0, 0);
            const box = title.objectName + " " + p.x + "+" + title.width + " in " + view.width
                    + ", painted " + title.contentWidth + "x" + title.contentHeight + " in " + title.height;
            verify(title.width > 0 && p.x >= 0 && p.x + title.width <= view.width, box);
            verify(title.contentWidth <= title.width + 0.5 && title.contentHeight <= title.height + 0.5, box);
        }
    }

    // The withdrawal buttons only for a primary referrer; share and back act.
    function test_referralScreen() {
        Hooks.signIn();
        const view = createTemporaryObject(referralComponent, testCase);
        verify(!findChild(view, "withdrawRequestButton").visible);
        compare(findChild(view, "myCode").text, " ");
        mouseClick(findChild(view, "shareButton"));
        compare(Hooks.eventNames(), ["share_refferal"]);
        mouseClick(findChild(view, "backButton"));
        compare(view.closed, 1);
    }
}
