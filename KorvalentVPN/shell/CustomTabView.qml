import QtQuick
import Korvalent

// The tabbed frame: the selected tab's screen above a bar with one icon button per tab on
// the dark background. The selection is StoreVM.selectedTab alone: a tap writes it (also
// when that tab is selected already) and any other writer moves the highlight the same way.
Rectangle {
    id: root

    default property alias content: contentArea.data

    color: AppMetrics.backgroundColor

    // The content over the bar, at least 8 above it; the bar 20 above the bottom edge.
    Item {
        id: contentArea
        width: root.width
        height: Math.max(0, tabBar.y - 8)
    }

    // Equal thirds, each edge on the nearest whole pixel.
    Item {
        id: tabBar
        objectName: "tabBar"
        y: root.height - 20 - height
        width: root.width
        height: 21

        Repeater {
            model: [Tab.Tab.home, Tab.Tab.assistant, Tab.Tab.profile]

            delegate: FlatButton {
                id: button
                required property int index
                required property int modelData
                readonly property bool selected: StoreVM.selectedTab === modelData
                readonly property string iconName: ["tab.home", "tab.assistant", "tab.profile"][modelData]

                objectName: iconName
                x: Math.round(tabBar.width * index / 3)
                width: Math.round(tabBar.width * (index + 1) / 3) - x
                height: tabBar.height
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
