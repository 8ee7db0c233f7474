pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Korvalent

// The server chooser of the home screen: the flag (or a plain disc), the chosen country
// (or "choose.server") and its latency dots, and a chevron. A tap opens the server list.
FlatLinkStyle {
    id: root
    objectName: "serverRow"

    required property HomeVM vm

    contentItem: SectionView {
        radius: 18
        color: Qt.rgba(1, 1, 1, 0.04)

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8

            Item {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Layout.rightMargin: 19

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

            Text {
                objectName: "serverTitle"
                Layout.rightMargin: 20
                text: root.vm.serverTitle
                color: "white"
                font: Fonts.rounded("SFProRounded-Regular", 15 / 1.1)
            }

            // Only the indicator of the row's kind has a record, so only it probes. Both
            // follow their record: the start-up probes report after the row is made.
            PingView {
                objectName: "groupDots"
                followsRecord: true
                visible: root.vm.serverRow === HomeVM.ServerRow.group
                server: root.vm.serverRow === HomeVM.ServerRow.group ? StoreVM.selectedServer : null
            }
            PingForServerView {
                objectName: "optimalDots"
                followsRecord: true
                visible: root.vm.serverRow === HomeVM.ServerRow.optimal
                server: root.vm.serverRow === HomeVM.ServerRow.optimal ? StoreVM.optimalServer : null
            }

            Item { Layout.fillWidth: true }

            SystemSymbol {
                name: "chevron.right"
                color: "white"
            }
        }
    }
}
