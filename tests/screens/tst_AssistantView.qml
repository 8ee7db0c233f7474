import QtQuick
import QtTest
import Korvalent
import ScreensTest

// The support chat: where each kind of message sits, the send action, the typing bubble,
// following new messages, the copy item, and the typing indicator's dots.
TestCase {
    id: testCase
    name: "AssistantView"
    width: 370
    height: 700
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        AssistantView {
            width: 370
            height: 700
        }
    }

    Component {
        id: indicatorComponent
        AssistantTypingIndicator {}
    }

    function createView() {
        const view = createTemporaryObject(viewComponent, testCase);
        waitForRendering(view);
        return view;
    }

    function init() {
        Hooks.reset();
    }

    function test_noMessagesShowsTheGreetingAtTheBottom() {
        const view = createView();
        const greeting = findChild(view, "greeting");
        verify(greeting);
        verify(!findChild(view, "messageRow0"));
        const input = findChild(view, "inputRow");
        // The greeting hugs the input row instead of the header: 8 below it, 8 above the row.
        const greetingBottom = greeting.mapToItem(view, 0, greeting.height).y;
        const inputTop = input.mapToItem(view, 0, 0).y;
        verify(Math.abs(inputTop - 16 - greetingBottom) < 1, greetingBottom + " / " + inputTop);
    }

    function test_rowLayout_data() {
        return [
            { tag: "from the assistant", fromAssistant: true, place: "left", direction: ChatBubbleShape.Direction.left,
              colour: "#181818", leftPadding: 6, rightPadding: 0 },
            { tag: "from the user", fromAssistant: false, place: "right", direction: ChatBubbleShape.Direction.right,
              colour: "#0a84ff", leftPadding: 0, rightPadding: 6 },
            { tag: "from neither", fromAssistant: undefined, place: "centre", direction: ChatBubbleShape.Direction.right,
              colour: "#181818", leftPadding: 0, rightPadding: 0 },
        ];
    }
    function test_rowLayout(data) {
        const message = { message: "Hello <b>%1</b>", createdAt: "2023-12-05T08:05:09.123" };
        if (data.fromAssistant !== undefined)
            message.fromAssistant = data.fromAssistant;
        Hooks.setMessages([message]);
        const view = createView();
        const row = findChild(view, "messageRow0");
        verify(row);
        const column = findChild(row, "bubbleColumn");
        const left = column.x;
        const right = row.width - column.x - column.width;
        if (data.place === "left") {
            compare(left, 0);
            verify(right > 0);
        } else if (data.place === "right") {
            compare(right, 0);
            verify(left > 0);
        } else {
            verify(Math.abs(left - right) < 1);
            verify(left > 0);
        }
        const shape = findChild(row, "bubbleShape");
        compare(shape.direction, data.direction);
        compare(String(shape.color), data.colour);
        // Markup-looking text stays as written.
        const text = findChild(row, "bubbleText");
        compare(text.text, "Hello <b>%1</b>");
        compare(text.textFormat, Text.PlainText);
        const time = findChild(row, "timeLabel");
        verify(time.visible);
        compare(time.text.length, 5);
        compare(time.leftPadding, data.leftPadding);
        compare(time.rightPadding, data.rightPadding);
    }

    // A message whose send failed: its bubble and the not-sent line under it show whole
    // inside the chat, at the right, whatever the message's length and in either language
    // (the Russian line is the longer).
    function test_notSentRowFits_data() {
        const longText = "Since this morning the connection drops every few minutes, whichever location I choose. Could you help?";
        const longRu = "С утра соединение обрывается каждые несколько минут, какую бы страну я ни выбрал. Помогите, пожалуйста.";
        return [
            { tag: "short, English", lang: "en", text: "Ok", line: "Not sent. Click to send again" },
            { tag: "long, English", lang: "en", text: longText, line: "Not sent. Click to send again" },
            { tag: "short, Russian", lang: "ru", text: "Да", line: "Не отправлено. Нажмите, чтобы отправить снова" },
            { tag: "long, Russian", lang: "ru", text: longRu, line: "Не отправлено. Нажмите, чтобы отправить снова" },
            { tag: "one unbroken word", lang: "ru", text: "x".repeat(200), line: "Не отправлено. Нажмите, чтобы отправить снова" },
        ];
    }
    function test_notSentRowFits(data) {
        verify(Hooks.setLanguage(data.lang));
        Hooks.setMessages([
            { message: "Hello! How can I help?", fromAssistant: true, createdAt: "2024-03-05T09:12:04.120" },
            { message: data.text, fromAssistant: false, createdAt: "2024-03-05T09:13:04.120" },
        ]);
        Hooks.markNotSent(1);
        const view = createView();
        const list = findChild(view, "messageList");
        const row = findChild(view, "messageRow1");
        verify(row);
        const resend = findChild(row, "resendButton");
        tryVerify(() => resend.visible);
        waitForRendering(view);
        const line = findChild(row, "resendText");
        compare(line.text, data.line);
        const bubble = findChild(row, "bubble");
        const parts = [bubble, findChild(row, "bubbleText"), resend, line, findChild(row, "timeLabel")];
        for (const item of parts) {
            const p = item.mapToItem(list, 0, 0);
            verify(item.width > 0 && item.height > 0, item.objectName);
            verify(p.x >= -0.5 && p.x + item.width <= list.width + 0.5,
                   item.objectName + " spans " + p.x + " to " + (p.x + item.width) + " of " + list.width);
        }
        for (const text of [findChild(row, "bubbleText"), line])
            verify(text.contentWidth <= text.width + 0.5, text.objectName + " " + text.contentWidth + " > " + text.width);
        // The line sits under the bubble, both at the right edge of the user's side.
        const bubbleRight = bubble.mapToItem(list, bubble.width, 0).x;
        const lineRight = resend.mapToItem(list, resend.width, 0).x;
        verify(Math.abs(bubbleRight - list.width) < 1, bubbleRight);
        verify(Math.abs(lineRight - list.width) < 1, lineRight);
        verify(resend.mapToItem(list, 0, 0).y >= bubble.mapToItem(list, 0, bubble.height).y);
        // The row holds its time under the line, so the next row cannot cover either.
        const time = findChild(row, "timeLabel");
        verify(time.mapToItem(row, 0, 0).y >= resend.mapToItem(row, 0, resend.height).y - 0.5);
        verify(time.mapToItem(row, 0, time.height).y <= row.height + 0.5);
    }

    function test_messageWithoutTimeOrText() {
        Hooks.setMessages([{ fromAssistant: true }]);
        const view = createView();
        const row = findChild(view, "messageRow0");
        verify(!findChild(row, "timeLabel").visible);
        compare(findChild(row, "bubbleText").text, "");
    }

    function test_returnSendsTheTypedText() {
        Hooks.setAccessToken("token-1");
        const view = createView();
        const field = findChild(view, "messageField");
        field.forceActiveFocus();
        keyClick("h");
        keyClick("i");
        compare(view.vm.content, "hi");
        verify(!findChild(view, "placeholder").opacity);
        keyClick(Qt.Key_Return);

        compare(field.text, "");
        compare(view.vm.content, "");
        compare(Hooks.postedCount("stompRunner"), 1);
        compare(StoreVM.messages.length, 1);
        compare(StoreVM.messages[0].message, "hi");
        compare(StoreVM.messages[0].fromAssistant, false);
        verify(!StoreVM.typing);
        // The user's row sits at the right.
        tryVerify(() => findChild(view, "messageRow0") !== null);
        const row = findChild(view, "messageRow0");
        const column = findChild(row, "bubbleColumn");
        compare(column.x + column.width, row.width);

        // No service here: the send fails, the message is marked with a way to send it again,
        // and the assistant does not start "typing".
        const resend = findChild(row, "resendButton");
        tryVerify(() => resend.visible, 15000);
        wait(900);
        verify(!StoreVM.typing);

        // While the assistant types, the list follows to the typing bubble.
        StoreVM.typing = true;
        tryVerify(() => findChild(view, "typingBubble") !== null);
        const list = findChild(view, "messageList");
        tryVerify(() => list.atYEnd);
    }

    function test_sendButton_data() {
        return [
            { tag: "spaces are sent as they are", text: "   ", sent: true },
            { tag: "an empty field sends nothing", text: "", sent: false },
        ];
    }
    function test_sendButton(data) {
        Hooks.setAccessToken("token-1");
        const view = createView();
        view.vm.content = data.text;
        mouseClick(findChild(view, "sendButton"));
        compare(StoreVM.messages.length, data.sent ? 1 : 0);
        compare(Hooks.postedCount("stompRunner"), data.sent ? 1 : 0);
        if (data.sent)
            compare(StoreVM.messages[0].message, data.text);
    }

    // Signed out, the input says the chat needs a sign-in and a send adds nothing.
    function test_signedOutInputAsksForASignIn() {
        const view = createView();
        compare(findChild(view, "placeholder").text, qsTrId("chat.signInNeeded"));
        verify(!findChild(view, "messageField").enabled);
        view.vm.content = "anyone?";
        view.vm.sendMessage();
        compare(StoreVM.messages.length, 0);
        compare(Hooks.postedCount("stompRunner"), 0);
        Hooks.setAccessToken("token-1");
        compare(findChild(view, "placeholder").text, qsTrId("typeMessage"));
        verify(findChild(view, "messageField").enabled);
    }

    // Signed in, the header's line follows the chat channel, not a fixed "online".
    function test_headerFollowsTheChannel() {
        Hooks.setAccessToken("token-1");
        const view = createView();
        const status = findChild(view, "channelStatus");
        verify(status.visible);
        compare(status.text, qsTrId("chat.connecting"));
        Hooks.setChatOnline(true);
        compare(status.text, qsTrId("online"));
        Hooks.setChatOnline(false);
        compare(status.text, qsTrId("chat.connecting"));
    }

    // Signed out there is no chat channel (it runs only with a token), so the header says
    // nothing of one: no "connecting…" that never ends.
    function test_signedOutHeaderSaysNothingOfTheChannel() {
        const view = createView();
        const status = findChild(view, "channelStatus");
        verify(!status.visible, "the header says \"" + status.text + "\"");
        Hooks.setAccessToken("token-1");
        verify(status.visible);
        Hooks.setAccessToken("");
        verify(!status.visible);
    }

    // The input's text, the placeholder or what was typed, stays clear of the send button in
    // either language; the Russian sign-in line is the longest placeholder.
    function test_inputTextClearOfTheSendButton_data() {
        return [
            { tag: "signed out, English", lang: "en", signedIn: false, typed: "", placeholder: "Sign in to chat with support" },
            { tag: "signed out, Russian", lang: "ru", signedIn: false, typed: "", placeholder: "Войдите, чтобы написать в поддержку" },
            { tag: "signed in, Russian", lang: "ru", signedIn: true, typed: "", placeholder: "Напишите сообщение…" },
            { tag: "a long typed text", lang: "ru", signedIn: true, placeholder: "Напишите сообщение…",
              typed: "Соединение обрывается каждые несколько минут, какую бы страну я ни выбрал" },
        ];
    }
    function test_inputTextClearOfTheSendButton(data) {
        verify(Hooks.setLanguage(data.lang));
        if (data.signedIn)
            Hooks.setAccessToken("token-1");
        const view = createView();
        const row = findChild(view, "inputRow");
        const buttonLeft = findChild(view, "sendButton").mapToItem(row, 0, 0).x;
        const field = findChild(view, "messageField");
        const placeholder = findChild(view, "placeholder");
        compare(placeholder.text, data.placeholder);
        view.vm.content = data.typed;
        waitForRendering(view);
        if (data.typed === "") {
            // Shown whole, ending before the button.
            verify(!placeholder.truncated);
            const right = placeholder.mapToItem(row, 0, 0).x + placeholder.contentWidth;
            verify(right <= buttonLeft + 0.5, "the placeholder ends at " + right + ", the button starts at " + buttonLeft);
        } else {
            compare(placeholder.opacity, 0);
            // Longer than the field: it scrolls inside the field, which ends at the button.
            verify(field.contentWidth > field.width - field.leftPadding - field.rightPadding);
            verify(field.clip);
            const right = field.mapToItem(row, field.width, 0).x;
            verify(right <= buttonLeft + 0.5, "the field ends at " + right + ", the button starts at " + buttonLeft);
        }
    }

    function test_newMessagesAreFollowed() {
        const history = [];
        for (let i = 0; i < 30; ++i)
            history.push({ message: "Message number " + i, fromAssistant: i % 2 === 0 });
        Hooks.setMessages(history);
        const view = createView();
        const list = findChild(view, "messageList");
        // Opening jumps to the last message.
        tryVerify(() => list.atYEnd);
        Hooks.appendMessage({ message: "An answer", fromAssistant: true });
        tryVerify(() => findChild(view, "messageRow30") !== null);
        tryVerify(() => list.atYEnd);
        compare(view.messageId, view.vm.messages.lastIdentifier());
    }

    function test_copyPutsTheTextOnTheClipboard() {
        Hooks.setMessages([{ message: "copy me \u05e9\u05dc\u05d5\u05dd", fromAssistant: true }]);
        const view = createView();
        const row = findChild(view, "messageRow0");
        const menu = findChild(row, "copyMenu");
        mouseClick(findChild(row, "bubble"), 10, 10, Qt.RightButton);
        tryCompare(menu, "opened", true);
        menu.itemAt(0).triggered();
        compare(Hooks.clipboardText(), "copy me \u05e9\u05dc\u05d5\u05dd");
    }

    function test_typingIndicatorDots() {
        const indicator = createTemporaryObject(indicatorComponent, testCase);
        const dots = [findChild(indicator, "dot0"), findChild(indicator, "dot1"), findChild(indicator, "dot2")];
        compare(indicator.numberOfTheAnimationgBall, 3);
        for (const dot of dots) {
            compare(dot.width, 10);
            compare(dot.height, 10);
            compare(String(dot.color), "#ffffff");
        }
        const picks = [];
        indicator.numberOfTheAnimationgBallChanged.connect(() => picks.push(indicator.numberOfTheAnimationgBall));
        tryVerify(() => picks.length >= 4, 5000);
        for (let i = 0; i < picks.length; ++i) {
            verify(picks[i] >= 0 && picks[i] <= 2, picks);
            if (i > 0)
                verify(picks[i] !== picks[i - 1], picks);
        }
        // Held still: the highlighted dot is a flat blue pill, the others white circles.
        indicator.speed = 1000;
        const lit = indicator.numberOfTheAnimationgBall;
        for (let i = 0; i < 3; ++i) {
            tryVerify(() => Math.abs(dots[i].height - (i === lit ? 10 / 3 : 10)) < 0.01, 3000, "dot " + i + ": " + dots[i].height + " lit " + lit);
            tryVerify(() => String(dots[i].color) === (i === lit ? "#0a84ff" : "#ffffff"), 3000, "dot " + i);
            compare(dots[i].width, 10);
        }
    }
}
