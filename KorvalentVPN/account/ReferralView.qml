import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// The signed-in user's referral information: the points one referral brings, the user's own
// promo code with its share button, what the code gives a friend and the points balance;
// primary referrers also see the withdrawal buttons. Everything comes from StoreVM's user.
Rectangle {
    id: root
    objectName: "referralView"

    // The screen's own back action.
    property var dismiss: null
    property bool showTicketView: false
    readonly property alias vm: vm

    color: Color.fromHex("0f0f0f")

    ReferralVM {
        id: vm
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        // One line across the screen: a longer title (the Russian one) shrinks to fit.
        Text {
            objectName: "referralTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18 + 16
            text: qsTrId("referal")
            color: "white"
            font: Fonts.rounded("SFProRounded-Bold", 36 / 1.1)
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: 14 // about 19 pixels at 96 dpi, as Fonts sizes it
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: cards.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }

            ColumnLayout {
                id: cards
                width: scroller.width
                spacing: 8

                // The promo card.
                Item {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    Layout.bottomMargin: 5
                    implicitHeight: 148

                    Image {
                        anchors.fill: parent
                        source: Assets.image("promoBG")
                        sourceSize: Qt.size(width * 2, height * 2)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 8

                        ColumnLayout {
                            spacing: 2
                            Text {
                                text: qsTrId("pointsPerReferral")
                                color: Qt.rgba(1, 1, 1, 0.5)
                                font: Fonts.rounded("SFProRounded-Regular", 17 / 1.1)
                            }
                            Text {
                                objectName: "reward"
                                text: vm.rewardText
                                textFormat: Text.PlainText
                                color: Color.fromHex("3fcbe0")
                                font: Fonts.rounded("SFProRounded-Bold", 42 / 1.1)
                            }
                        }
                        Item { Layout.fillWidth: true }
                        ColumnLayout {
                            spacing: 6
                            Text {
                                text: qsTrId("myCode")
                                color: Qt.rgba(1, 1, 1, 0.5)
                                font: Fonts.rounded("SFProRounded-Regular", 17 / 1.1)
                            }
                            Rectangle {
                                implicitWidth: codeLine.implicitWidth + 28
                                implicitHeight: codeLine.implicitHeight + 22
                                color: Color.fromHex("151a29")

                                Row {
                                    id: codeLine
                                    anchors.centerIn: parent
                                    spacing: 8

                                    Text {
                                        objectName: "myCode"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: AccountReload.statusText !== "" ? AccountReload.statusText : vm.myCode
                                        textFormat: Text.PlainText
                                        color: "white"
                                        font: Fonts.system(17)
                                    }
                                    FlatLinkStyle {
                                        objectName: "shareButton"
                                        anchors.verticalCenter: parent.verticalCenter
                                        onClicked: vm.shareCode()
                                        contentItem: SystemSymbol {
                                            name: "square.and.arrow.up"
                                            size: 20
                                            color: Color.fromHex("40cbe0")
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // What the code gives.
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 8
                    implicitHeight: discount.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(1, 1, 1, 0.04)

                    Text {
                        id: discount
                        objectName: "discountDescription"
                        x: 12
                        y: 12
                        width: parent.width - 24
                        text: vm.discountDescription
                        textFormat: Text.PlainText
                        color: "white"
                        wrapMode: Text.WordWrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: Math.ceil(font.pixelSize * 1.2) + 4
                        font: Fonts.rounded("SFProRounded-Regular", 17 / 1.1)
                    }
                }

                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    text: qsTrId("bonusBalance")
                    color: Qt.rgba(1, 1, 1, 0.5)
                    font: Fonts.rounded("SFProRounded-Medium", 13 / 1.1)
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 8
                    implicitHeight: balance.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(1, 1, 1, 0.04)

                    Text {
                        id: balance
                        objectName: "points"
                        x: 12
                        y: 12
                        width: parent.width - 24
                        text: vm.points
                        textFormat: Text.PlainText
                        color: "white"
                        font: Fonts.rounded("SFProRounded-Medium", 18 / 1.1)
                    }
                }

                LargeButtonLabel {
                    objectName: "withdrawRequestButton"
                    visible: vm.primaryReferrer
                    title: qsTrId("withdrawRequest")
                    onClicked: root.showTicketView = true
                }
                // Nothing to show yet: the history has no screen of its own.
                LargeButtonLabel {
                    objectName: "withdrawHistoryButton"
                    visible: vm.primaryReferrer
                    title: qsTrId("withdrawHistory")
                }
            }
        }

        LargeButtonLabel {
            objectName: "backButton"
            Layout.bottomMargin: 16
            title: qsTrId("back")
            onClicked: {
                if (typeof root.dismiss === "function")
                    root.dismiss();
            }
        }
    }

    // The withdrawal request's sheet: for now only its way back.
    Controls.Popup {
        objectName: "ticketSheet"
        parent: Controls.Overlay.overlay
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
        height: 200
        modal: true
        visible: root.showTicketView
        onClosed: root.showTicketView = false
        background: Rectangle { color: Color.fromHex("131313"); radius: 20 }

        contentItem: Item {
            Controls.Button {
                objectName: "ticketBackButton"
                anchors.centerIn: parent
                text: qsTrId("Back")
                onClicked: root.showTicketView = false
            }
        }
    }
}
