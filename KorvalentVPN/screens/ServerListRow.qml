pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Korvalent

// One row of the server list: a country (its flag and name) or the optimal choice (a thumb
// on a green disc, a title and an explanation), with its latency read-out at the trailing
// edge. The chosen row is lighter; the change eases in.
FlatLinkStyle {
    id: root

    property bool highlighted: false
    property bool optimal: false
    property string title
    property string subtitle
    property string flagCode
    // The record of the trailing latency read-out (a country group or a single server);
    // none: no read-out.
    property QtObject pingGroup: null
    property QtObject pingServer: null
    property bool loading: false

    // The gap under each row belongs to the row.
    bottomPadding: 22
    implicitHeight: contentItem.implicitHeight + bottomPadding

    contentItem: SectionView {
        radius: 18
        color: Qt.rgba(1, 1, 1, root.highlighted ? 0.18 : 0.04)

        Behavior on color { ColorAnimation { duration: 350; easing.type: Easing.InOutQuad } }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 0

            FlagImage {
                objectName: "rowFlag"
                visible: !root.optimal
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Layout.rightMargin: 19
                countryCode: root.flagCode
            }

            Rectangle {
                visible: root.optimal
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Layout.rightMargin: 19
                radius: 16
                color: Color.fromHex("4bbe63")

                SystemSymbol {
                    anchors.centerIn: parent
                    name: "hand.thumbsup.fill"
                    color: "white"
                }
            }

            Column {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    objectName: "rowTitle"
                    width: parent.width
                    text: root.title
                    textFormat: Text.PlainText
                    color: "white"
                    elide: Text.ElideRight
                    font: Fonts.rounded("SFProRounded-Regular", 15 / 1.1)
                }
                Text {
                    visible: root.subtitle !== ""
                    width: parent.width
                    text: root.subtitle
                    textFormat: Text.PlainText
                    color: Color.fromHex("5a595a")
                    elide: Text.ElideRight
                    font: Fonts.rounded("SFProRounded-Regular", 13 / 1.1)
                }
            }

            PingReadout {
                objectName: "rowReadout"
                Layout.leftMargin: 8
                visible: root.pingGroup !== null || root.pingServer !== null
                group: root.pingGroup
                server: root.pingServer
                loading: root.loading
            }
        }
    }
}
