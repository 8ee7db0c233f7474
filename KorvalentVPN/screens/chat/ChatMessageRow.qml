pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// One message of the support chat: the bubble with the text as it was written (never read
// as markup or as a key) and the clock time under it. The assistant's messages sit at the
// left in a dark bubble with its tail on the left, the user's at the right in a blue one,
// and a message that names neither in the middle of the row, dark, tail on the right.
// A right click (or a long press) on the bubble offers to copy its text.
Item {
    id: root

    required property int index
    required property string identifier
    required property string message
    required property string createdAt
    required property bool hasCreatedAt
    required property int side
    // The user's message whose send failed: marked under the bubble, with a way to send again.
    required property bool notSent
    // The screen's state, for the clock text and the copy action.
    property AssistantVM vm: null

    readonly property bool atLeft: side === ChatMessagesModel.Side.left
    readonly property bool atRight: side === ChatMessagesModel.Side.right
    // A spacer at either side keeps at least this much of the row free.
    readonly property real spacerLength: 16
    readonly property real bubblePadding: 12

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        objectName: "bubbleColumn"
        spacing: 4
        // As wide as the widest of its lines, the not-sent line too (longer than a short
        // message, and longer still in Russian), and never wider than the row allows: what
        // does not fit wraps. Whole pixels, as the layout places its items on them.
        width: Math.min(root.width - (root.atLeft || root.atRight ? root.spacerLength : 0),
                        Math.ceil(Math.max(bubble.implicitWidth, timeLabel.implicitWidth,
                                           root.notSent ? resendButton.implicitWidth : 0)))
        x: root.atRight ? root.width - width : root.atLeft ? 0 : (root.width - width) / 2

        Item {
            id: bubble
            objectName: "bubble"
            Layout.alignment: root.atRight ? Qt.AlignRight : Qt.AlignLeft
            implicitWidth: bubbleLabel.implicitWidth + 2 * root.bubblePadding
            implicitHeight: bubbleLabel.implicitHeight + 2 * root.bubblePadding
            Layout.preferredWidth: Math.min(implicitWidth, column.width)
            Layout.preferredHeight: bubbleLabel.implicitHeight + 2 * root.bubblePadding

            ChatBubbleShape {
                objectName: "bubbleShape"
                anchors.fill: parent
                color: root.atRight ? "#0a84ff" : Color.fromHex("181818") // the standard blue of a dark interface
                direction: root.atLeft ? ChatBubbleShape.Direction.left : ChatBubbleShape.Direction.right
            }

            Text {
                id: bubbleLabel
                objectName: "bubbleText"
                x: root.bubblePadding
                y: root.bubblePadding
                width: Math.min(implicitWidth, column.width - 2 * root.bubblePadding)
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: "white"
                font: Fonts.system(13)
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: menu.popup()
            }
            TapHandler {
                onLongPressed: menu.popup()
            }

            Controls.Menu {
                id: menu
                objectName: "copyMenu"

                Controls.MenuItem {
                    objectName: "copyItem"
                    onTriggered: if (root.vm) root.vm.copy(root.message)
                    contentItem: RowLayout {
                        spacing: 6
                        SystemSymbol { name: "doc.on.doc.fill"; size: 15; color: "black" }
                        Text { text: qsTrId("copy"); color: "black"; font: Fonts.system(13) }
                    }
                }
            }
        }

        Controls.AbstractButton {
            id: resendButton
            objectName: "resendButton"
            visible: root.notSent
            Layout.alignment: root.atRight ? Qt.AlignRight : Qt.AlignLeft
            Layout.preferredWidth: Math.min(implicitWidth, column.width)
            rightPadding: 6
            leftPadding: 6
            contentItem: Text {
                objectName: "resendText"
                text: qsTrId("chat.notSent")
                wrapMode: Text.WordWrap
                horizontalAlignment: root.atRight ? Text.AlignRight : Text.AlignLeft
                color: Color.fromHex("ff453a")
                font: Fonts.system(12)
            }
            onClicked: if (root.vm) root.vm.resend(root.identifier)
        }

        Text {
            id: timeLabel
            objectName: "timeLabel"
            visible: root.hasCreatedAt
            Layout.alignment: root.atRight ? Qt.AlignRight : Qt.AlignLeft
            leftPadding: root.atLeft ? 6 : 0
            rightPadding: root.atRight ? 6 : 0
            text: root.hasCreatedAt && root.vm ? root.vm.clockTime(root.createdAt) : ""
            color: Color.fromHex("545454")
            font: Fonts.rounded("SFProRounded-Regular", 15 / 1.1)
        }
    }
}
