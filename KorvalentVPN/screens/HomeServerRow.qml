pragma ComponentBehavior: Bound
import QtQuick
import Korvalent

// The server chooser of the home screen: the flag (or a plain disc), the chosen country
// (or "choose.server") and its latency dots, and a chevron, on a rounded card. A tap opens
// the server list.
FlatButton {
    id: root
    objectName: "serverRow"

    required property HomeVM vm

    contentItem: Item {
        // The line of the card: 19 in from the leading edge, 21 from the trailing edge and
        // 18 from the top and bottom (the card's 14 and the line's own 4).
        implicitWidth: 32 + 19 + 8 + texts.implicitWidth + 8 + chevron.implicitWidth + 19 + 21
        implicitHeight: line.height + 18 + 18

        Rectangle {
            anchors.fill: parent
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.04)
        }

        Item {
            id: line
            x: 19
            y: 18
            width: parent.width - 19 - 21
            height: Math.max(32, Math.ceil(title.implicitHeight))

            Item {
                y: Math.round((line.height - height) / 2)
                width: 32
                height: 32

                FlagImage {
                    objectName: "serverFlag"
                    anchors.fill: parent
                    visible: root.vm.hasPicture
                    countryCode: root.vm.pictureCode
                }
                Rectangle {
                    objectName: "serverDisc"
                    anchors.fill: parent
                    visible: !root.vm.hasPicture
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, 0.1)
                }
            }

            // The title, 20 + 8 before the dots; the row leaves room for the chevron.
            Row {
                id: texts
                x: 32 + 19 + 8
                height: line.height
                spacing: 20 + 8

                Text {
                    id: title
                    objectName: "serverTitle"
                    y: Math.round((line.height - height) / 2)
                    width: Math.ceil(implicitWidth)
                    height: Math.ceil(implicitHeight)
                    text: root.vm.serverTitle
                    textFormat: Text.PlainText
                    color: "white"
                    font: Fonts.rounded("SFProRounded-Regular", 15 / 1.1)
                }

                // Only the indicator of the row's kind has a record, so only it probes. Both
                // follow their record: the start-up probes report after the row is made.
                PingView {
                    objectName: "groupDots"
                    y: Math.round((line.height - height) / 2)
                    followsRecord: true
                    visible: root.vm.serverRow === HomeVM.ServerRow.group
                    server: root.vm.serverRow === HomeVM.ServerRow.group ? StoreVM.selectedServer : null
                }
                PingForServerView {
                    objectName: "optimalDots"
                    y: Math.round((line.height - height) / 2)
                    followsRecord: true
                    visible: root.vm.serverRow === HomeVM.ServerRow.optimal
                    server: root.vm.serverRow === HomeVM.ServerRow.optimal ? StoreVM.optimalServer : null
                }
            }

            SystemSymbol {
                id: chevron
                x: line.width - width
                y: Math.round((line.height - height) / 2)
                name: "chevron.right"
                color: "white"
            }
        }
    }
}
