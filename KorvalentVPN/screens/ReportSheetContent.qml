pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// The report-a-problem sheet: five common troubles, each with a symbol, a title and an
// explanation (the rows only inform), and a button that opens the support-message page in
// the browser. The sheet stays open after the button; its header closes it.
Item {
    id: root

    // The sheet's dismiss action.
    property var dismiss: null

    Layout.fillWidth: true
    Layout.preferredHeight: 620
    implicitHeight: 620

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        BottomSheetHeader {
            Layout.topMargin: 10
            text: qsTrId("reportProblem")
            dismiss: root.dismiss
        }

        Flickable {
            id: scroller
            objectName: "offers"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: rows.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }

            Column {
                id: rows
                width: scroller.width

                Repeater {
                    model: ReportOfferModel {}

                    delegate: Item {
                        id: row
                        required property string offerId
                        required property string icon
                        required property string title
                        required property string subtitle

                        objectName: "offer"
                        width: rows.width
                        implicitHeight: line.implicitHeight + 16

                        Row {
                            id: line
                            x: 20
                            width: parent.width - 40
                            spacing: 12

                            SystemSymbol {
                                width: 25
                                height: 25
                                size: 25
                                name: row.icon
                                color: "white"
                            }

                            Column {
                                width: line.width - 25 - line.spacing
                                spacing: 4

                                Text {
                                    objectName: "offerTitle"
                                    width: parent.width
                                    text: row.title
                                    color: "white"
                                    wrapMode: Text.WordWrap
                                    font: Fonts.rounded("SFProRounded-Medium", 20 / 1.1)
                                }
                                Text {
                                    width: parent.width
                                    text: row.subtitle
                                    color: Qt.rgba(1, 1, 1, 0.5)
                                    wrapMode: Text.WordWrap
                                    font: Fonts.rounded("SFProRounded-Medium", 13 / 1.1)
                                }
                            }
                        }
                    }
                }
            }
        }

        FlatLinkStyle {
            objectName: "supportButton"
            Layout.fillWidth: true
            Layout.leftMargin: 17
            Layout.rightMargin: 17
            Layout.bottomMargin: 16
            onClicked: ExternalLinks.openSupportPage()

            contentItem: Rectangle {
                implicitHeight: label.implicitHeight + 28
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.04)
                border.color: Qt.rgba(1, 1, 1, 0.18)
                border.width: 1

                Row {
                    id: label
                    anchors.centerIn: parent
                    // The symbol keeps 10 more on its trailing side.
                    spacing: 18

                    SystemSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "exclamationmark.octagon"
                        size: 18
                        color: "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTrId("report")
                        color: "white"
                        font: Fonts.rounded("SFProRounded-Medium", 15 / 1.1)
                    }
                }
            }
        }
    }
}
