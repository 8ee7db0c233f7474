import QtQuick
import QtQuick.Layouts
import Korvalent

// The tabbed frame: the selected tab's screen above a bar with one icon button per tab on
// the dark background. The selection is StoreVM.selectedTab alone: a tap writes it (also
// when that tab is selected already) and any other writer moves the highlight the same way.
Rectangle {
    id: root

    default property alias content: contentArea.data

    color: AppMetrics.backgroundColor

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: contentArea
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        // The spacer's least length between the content and the bar.
        Item { Layout.preferredHeight: 8 }

        RowLayout {
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.bottomMargin: 20
            spacing: 0

            Repeater {
                model: [Tab.Tab.home, Tab.Tab.assistant, Tab.Tab.profile]

                delegate: FlatLinkStyle {
                    id: button
                    required property int modelData
                    readonly property bool selected: StoreVM.selectedTab === modelData
                    readonly property string iconName: ["tab.home", "tab.assistant", "tab.profile"][modelData]

                    objectName: iconName
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: StoreVM.selectedTab = modelData

                    contentItem: Item {
                        implicitWidth: 21
                        implicitHeight: 21

                        SystemSymbol {
                            anchors.centerIn: parent
                            name: button.iconName
                            size: 21
                            color: button.selected ? Color.fromHex("ffffff") : Color.fromHex("666666")
                        }

                        Rectangle {
                            objectName: "marker"
                            visible: button.selected
                            width: 6
                            height: 6
                            radius: 3
                            color: "white"
                            anchors.horizontalCenter: parent.horizontalCenter
                            // Its bottom on the icon's bottom edge, then 12 further down.
                            y: parent.height - height + 12
                        }
                    }
                }
            }
        }
    }
}
