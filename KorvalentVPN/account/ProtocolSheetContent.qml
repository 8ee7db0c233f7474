import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// The protocol chooser: the protocols on offer ("Alpha" for IKEv2, "Delta" for OpenVPN,
// "Gamma" for StillPass), the service's warning when it sends one, and the removal of the
// saved VPN configurations. It stays open after a pick or a removal; its header closes it.
Item {
    id: root

    // The sheet's dismiss action.
    property var dismiss: null

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight

    ProfileVM {
        id: vm
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8

        BottomSheetHeader {
            Layout.topMargin: 10
            text: qsTrId("select.encryption.protocol")
            dismiss: root.dismiss
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.preferredHeight: 470
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: content
                width: scroller.width
                spacing: 8

                Text {
                    Layout.fillWidth: true
                    text: qsTrId("change.encryption.protocol.warning")
                    color: "white"
                    font: Fonts.system(14)
                    wrapMode: Text.WordWrap
                }

                Rectangle {
                    objectName: "warningBox"
                    visible: vm.protocolWarning !== ""
                    Layout.fillWidth: true
                    implicitHeight: warning.implicitHeight + 20
                    radius: 10
                    color: Qt.rgba(1, 0.259, 0.38, 0.5)
                    border.width: 1
                    border.color: Qt.rgba(1, 0.259, 0.38, 0.6)

                    Text {
                        id: warning
                        x: 10
                        y: 10
                        width: parent.width - 20
                        text: vm.protocolWarning
                        textFormat: Text.PlainText
                        color: "white"
                        font: Fonts.system(13)
                        wrapMode: Text.WordWrap
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    Layout.bottomMargin: 10
                    implicitHeight: rows.implicitHeight + 20
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.03)

                    ColumnLayout {
                        id: rows
                        y: 10
                        width: parent.width
                        spacing: 8

                        TunnelView {
                            objectName: "row_ikev2"
                            Layout.fillWidth: true
                            title: "Alpha"
                            name: TunnelType.TunnelType.ikev2
                            tint: Color.fromHex("4dad55")
                            onClicked: vm.selectTunnel(name)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 48
                            Layout.preferredHeight: 1
                            color: Qt.rgba(1, 1, 1, 0.1)
                        }
                        TunnelView {
                            objectName: "row_openvpn"
                            Layout.fillWidth: true
                            title: "Delta"
                            name: TunnelType.TunnelType.openvpn
                            tint: Color.fromHex("ff9f0a")
                            onClicked: vm.selectTunnel(name)
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 48
                            Layout.preferredHeight: 1
                            color: Qt.rgba(1, 1, 1, 0.1)
                        }
                        TunnelView {
                            objectName: "row_stillpass"
                            Layout.fillWidth: true
                            title: "Gamma"
                            name: TunnelType.TunnelType.stillpass
                            tint: Color.fromHex("0a84ff")
                            onClicked: vm.selectTunnel(name)
                        }
                    }
                }

                FlatLinkStyle {
                    objectName: "removeConfigurationButton"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 10
                    onClicked: vm.removeConfiguration()

                    contentItem: Rectangle {
                        implicitHeight: removeLine.implicitHeight + 20
                        radius: 10
                        color: Qt.rgba(1, 1, 1, 0.03)

                        Row {
                            id: removeLine
                            anchors.centerIn: parent
                            spacing: 8

                            SystemSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "hand.raised"
                                size: 24
                                color: "red"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTrId("Remove configuration")
                                color: "red"
                                font: Fonts.system(16)
                            }
                        }
                    }
                }
            }
        }
    }
}
