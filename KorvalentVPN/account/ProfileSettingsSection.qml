import QtQuick
import QtQuick.Layouts
import Korvalent

// The signed-in face of the profile, scrolling: the account's e-mail, the Stealth and Kill
// switch settings, the protocol row that opens the chooser, and the grid of account actions.
Flickable {
    id: root

    required property Item profile

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        width: root.width
        spacing: 0

        // The account box; an empty e-mail keeps the box's height and shows nothing.
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            text: qsTrId("profile")
            color: Qt.rgba(1, 1, 1, 0.5)
            font: Fonts.rounded("SFProRounded-Medium", 16 / 1.1)
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 23
            implicitHeight: email.implicitHeight + 24
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.04)

            Text {
                id: email
                objectName: "userEmail"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 24
                // Without the account's record: that it is loading, or that the service
                // cannot be reached.
                text: root.profile.vm.userEmail !== "" ? root.profile.vm.userEmail : AccountReload.statusText
                textFormat: Text.PlainText
                opacity: text !== "" ? 1 : 0
                color: "white"
                elide: Text.ElideRight
                font: Fonts.rounded("SFProRounded-Medium", 15 / 1.1)
            }
        }

        SectionToggleRow {
            objectName: "stealthRow"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            label: "Stealth"
            isOn: StoreVM.obfs
            onToggled: (on) => StoreVM.obfs = on
        }
        // The switch feeds StillPass only, which has no tunnel here.
        Text {
            objectName: "stealthNote"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 10
            text: qsTrId("stealth.stillpass.only")
            color: Qt.rgba(1, 1, 1, 0.5)
            wrapMode: Text.WordWrap
            font: Fonts.system(12)
        }
        SectionToggleRow {
            objectName: "killSwitchRow"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            label: "Kill switch"
            isOn: StoreVM.killSwitch
            onToggled: (on) => StoreVM.killSwitch = on
        }

        FlatLinkStyle {
            objectName: "protocolRow"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 23
            onClicked: root.profile.showProtocolSheet()

            contentItem: ColumnLayout {
                spacing: 0

                Text {
                    Layout.bottomMargin: 10
                    text: qsTrId("choose.encryption.protocol")
                    color: Qt.rgba(1, 1, 1, 0.5)
                    font: Fonts.rounded("SFProRounded-Medium", 15 / 1.1)
                }
                // The outline in the protocol gradient: the gradient behind a face inset by 1.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: protocolLine.implicitHeight + 24
                    radius: 18
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Color.fromHex("def99c") }
                        GradientStop { position: 1; color: Color.fromHex("8bf0c4") }
                    }

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: 17
                        color: Qt.tint(AppMetrics.backgroundColor, Qt.rgba(1, 1, 1, 0.04))
                    }
                    RowLayout {
                        id: protocolLine
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 8

                        SystemSymbol {
                            name: "network.badge.shield.half.filled"
                            size: 26
                            color: Color.fromHex("a9f5b4")
                        }
                        Text {
                            objectName: "protocolName"
                            text: root.profile.vm.protocolDisplayName
                            color: "white"
                            font: Fonts.rounded("SFProRounded-Medium", 14 / 1.1)
                        }
                        Item { Layout.fillWidth: true }
                        SystemSymbol {
                            name: "chevron.down"
                            size: 17
                            color: Qt.rgba(1, 1, 1, 0.5)
                        }
                    }
                }
            }
        }

        GridLayout {
            objectName: "actionGrid"
            Layout.fillWidth: true
            Layout.topMargin: 3
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 12
            columns: 3
            columnSpacing: 7
            rowSpacing: 5

            Repeater {
                model: root.profile.vm.actionRows
                delegate: ActionTile {
                    required property var modelData
                    objectName: "tile_" + modelData.action
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    iconName: modelData.icon
                    tileColor: Color.fromHex(modelData.color)
                    title: qsTrId(modelData.titleKey)
                    onClicked: root.profile.onAction(modelData.action)
                }
            }
        }
    }
}
