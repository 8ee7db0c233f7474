pragma ComponentBehavior: Bound
import QtQuick
import Korvalent

// The latency and the data received of the current connection, side by side in two equal
// columns with a thin divider between them. Each label comes as its pieces: the value,
// then the unit; a missing piece shows as empty text.
Item {
    id: root

    property var pingParts: []
    property var downloadParts: []

    component UsageCell: Item {
        id: cell

        property string key
        property var parts: []

        // Half the row, centred across it; its height rounded up to a whole pixel.
        width: root.width / 2
        height: Math.ceil(implicitHeight)
        y: Math.round((root.height - height) / 2)
        implicitHeight: column.implicitHeight

        Column {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2

            Text {
                objectName: cell.key + "Title"
                text: qsTrId(cell.key).toLocaleUpperCase()
                color: Qt.rgba(1, 1, 1, 0.4)
                font: Fonts.rounded("SFProRounded-Regular", 18 / 1.1)
            }
            Row {
                spacing: 8

                Text {
                    objectName: cell.key + "Value"
                    anchors.bottom: parent.bottom
                    text: cell.parts.length > 0 ? cell.parts[0] : ""
                    color: "white"
                    font: Fonts.rounded("SFProRounded-Bold", 28 / 1.1)
                }
                Text {
                    objectName: cell.key + "Unit"
                    anchors.bottom: parent.bottom
                    text: cell.parts.length > 1 ? cell.parts[1] : ""
                    color: "white"
                    font: Fonts.rounded("SFProRounded-Medium", 21 / 1.1)
                }
            }
        }
    }

    implicitHeight: Math.max(Math.ceil(ping.implicitHeight), Math.ceil(download.implicitHeight), 67)

    UsageCell {
        id: ping
        key: "ping"
        parts: root.pingParts || []
    }
    UsageCell {
        id: download
        x: Math.round(root.width / 2)
        key: "download"
        parts: root.downloadParts || []
    }

    Rectangle {
        anchors.centerIn: parent
        width: 2
        height: 67
        color: Color.fromHex("2a2a2a")
    }
}
