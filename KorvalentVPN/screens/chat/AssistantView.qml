// No "pragma ComponentBehavior: Bound" here: Qt 6.4 then fails to create a ListView's header
// and footer ("Component is not ready").
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// The support chat: a fixed header over a scrolling conversation (the greeting, one row per
// message, the typing bubble while the assistant types) and the input row. The history is
// StoreVM's; sending adds the user's message at once and the answer arrives over the chat
// channel. A short conversation sits at the bottom, next to the input row.
//
// Scrolling: whenever a message becomes the last row (on opening, after a send, when an
// answer arrives) and whenever the typing bubble shows, the list scrolls to it. Scrolls to
// a message are animated only from 0.8 s after the screen opened, so opening the chat jumps
// to its end; the scroll to the typing bubble is always animated.
Rectangle {
    id: root
    objectName: "assistantView"

    readonly property alias vm: vm
    // The entry the list scrolled to last: a message identifier or the typing bubble's.
    property string messageId: ""
    property bool fixStartAnimation: false

    function scrollToEntry(animated) {
        const from = list.contentY;
        scrollMotion.stop();
        if (root.messageId === vm.typingIndicatorId) {
            list.positionViewAtEnd();
        } else {
            const index = vm.messages.indexOf(root.messageId);
            if (index < 0)
                return;
            list.positionViewAtIndex(index, ListView.Contain);
        }
        const to = list.contentY;
        if (!animated || from === to)
            return;
        list.contentY = from;
        scrollMotion.from = from;
        scrollMotion.to = to;
        scrollMotion.start();
    }

    // The last message's row came to be.
    function lastRowAppeared() {
        if (vm.messages.count === 0)
            return;
        root.messageId = vm.messages.lastIdentifier();
        const animated = root.fixStartAnimation;
        Qt.callLater(() => root.scrollToEntry(animated));
    }

    function typingAppeared() {
        root.messageId = vm.typingIndicatorId;
        Qt.callLater(() => root.scrollToEntry(true));
    }

    color: AppMetrics.backgroundColor

    Component.onCompleted: root.lastRowAppeared()

    AssistantVM {
        id: vm
    }

    Timer {
        interval: 800
        running: true
        onTriggered: root.fixStartAnimation = true
    }

    Connections {
        target: vm.messages
        function onRowsInserted(parent, first, last) {
            if (last === vm.messages.count - 1)
                root.lastRowAppeared();
        }
        function onModelReset() {
            root.lastRowAppeared();
        }
    }

    NumberAnimation {
        id: scrollMotion
        target: list
        property: "contentY"
        duration: 350
        easing.type: Easing.InOutQuad
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                // Free space above a short conversation keeps it next to the input row. Set
                // after each change has settled: the list's content height itself follows its
                // margins, so a binding would loop.
                function fitTopMargin() {
                    list.topMargin = Math.max(0, list.height - list.contentHeight);
                }
                onContentHeightChanged: Qt.callLater(list.fitTopMargin)
                onHeightChanged: Qt.callLater(list.fitTopMargin)
                clip: true
                spacing: 8
                boundsBehavior: Flickable.StopAtBounds
                model: vm.messages
                Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }

                header: Item {
                    width: ListView.view.width
                    implicitHeight: greeting.height + 100 + 8

                    Rectangle {
                        id: greeting
                        objectName: "greeting"
                        y: 100
                        width: parent.width
                        height: greetingRow.implicitHeight + 32
                        radius: 20
                        color: Color.fromHex("181818")

                        RowLayout {
                            id: greetingRow
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 5

                            SystemSymbol {
                                Layout.alignment: Qt.AlignTop
                                name: "lock.circle.fill"
                                color: Color.fromHex("e8ea84")
                            }
                            Text {
                                Layout.fillWidth: true
                                text: qsTrId("assistantHelloMessage")
                                wrapMode: Text.Wrap
                                color: Color.fromHex("e8ea84")
                                font: Fonts.system(13)
                            }
                        }
                    }
                }

                delegate: ChatMessageRow {
                    objectName: "messageRow" + index
                    width: ListView.view.width
                    vm: root.vm
                }

                footer: Item {
                    objectName: "typingRow"
                    width: ListView.view.width
                    implicitHeight: typing.item ? typing.item.height + 8 : 0

                    Loader {
                        id: typing
                        y: 8
                        active: StoreVM.typing
                        sourceComponent: Item {
                            objectName: "typingBubble"
                            implicitWidth: indicator.implicitWidth + 32
                            implicitHeight: indicator.implicitHeight + 32
                            Component.onCompleted: root.typingAppeared()

                            ChatBubbleShape {
                                anchors.fill: parent
                                color: Color.fromHex("181818")
                                direction: ChatBubbleShape.Direction.left
                            }
                            AssistantTypingIndicator {
                                id: indicator
                                anchors.centerIn: parent
                                numberOfTheAnimationgBall: 3
                                ballSize: 10
                                speed: 0.3
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "inputRow"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 8
            implicitHeight: inputLayout.implicitHeight + 18
            radius: height / 2
            color: Color.fromHex("161a1c")

            RowLayout {
                id: inputLayout
                anchors.fill: parent
                anchors.margins: 9
                spacing: 0

                Item {
                    Layout.fillWidth: true
                    implicitHeight: field.implicitHeight

                    // Inside the field's padding, clear of the send button: a longer text (the
                    // Russian sign-in line) shrinks a little, and ends in "…" if it still does
                    // not fit.
                    Text {
                        objectName: "placeholder"
                        x: field.leftPadding
                        width: parent.width - field.leftPadding - field.rightPadding
                        anchors.verticalCenter: parent.verticalCenter
                        text: vm.signedIn ? qsTrId("typeMessage") : qsTrId("chat.signInNeeded")
                        color: Color.fromHex("383c3c")
                        font: Fonts.rounded("SFProRounded-Regular", 17 / 1.1)
                        fontSizeMode: Text.HorizontalFit
                        minimumPointSize: 9 // 12 pixels at 96 dpi, as Fonts sizes it
                        elide: Text.ElideRight
                        opacity: vm.content === "" ? 1 : 0
                    }

                    Controls.TextField {
                        id: field
                        objectName: "messageField"
                        anchors.fill: parent
                        leftPadding: 16
                        rightPadding: 16
                        // A long text scrolls inside the field and never shows under the button.
                        clip: true
                        background: null
                        color: "white"
                        selectionColor: Color.fromHex("32ade6")
                        font: Fonts.system(13)
                        enabled: vm.signedIn
                        text: vm.content
                        onTextEdited: vm.content = text
                        onAccepted: vm.sendMessage()
                    }
                }

                SendButton {
                    objectName: "sendButton"
                    enabled: vm.signedIn
                    onClicked: vm.sendMessage()
                }
            }
        }
    }

    Rectangle {
        objectName: "header"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: headerRow.implicitHeight + 12
        color: AppMetrics.backgroundColor

        RowLayout {
            id: headerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 20

            Image {
                Layout.preferredWidth: 47
                Layout.preferredHeight: 47
                source: Assets.image("assistant")
                sourceSize: Qt.size(94, 94)
                fillMode: Image.PreserveAspectFit
            }
            ColumnLayout {
                spacing: 0
                Text {
                    text: qsTrId("assistant")
                    color: "white"
                    font: Fonts.system(18)
                }
                Text {
                    objectName: "channelStatus"
                    // What the chat channel is doing now: answers arrive only while it is up.
                    // Signed out there is no channel, and the line says nothing of one.
                    visible: vm.signedIn
                    text: vm.online ? qsTrId("online") : qsTrId("chat.connecting")
                    color: vm.online ? Color.fromHex("59ad7b") : Color.fromHex("545454")
                    font: Fonts.system(14)
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
