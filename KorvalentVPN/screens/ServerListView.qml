pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// Where the VPN connects: the premium countries sorted by latency under the optimal-server
// row. A tap on a row changes the choice (stopping a running connection first) and leaves
// the list open; the back button returns to the home screen, the refresh button measures
// every shown latency again.
Rectangle {
    id: root

    // Pops this screen (the back button).
    property var dismiss: null
    readonly property alias vm: vm

    color: AppMetrics.backgroundColor

    // Coming on screen: the item is visible in a window that is shown.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    // Logged on each appearance: when pushed, and again each time the window reopens or the
    // screen is uncovered while it is open.
    function noteAppearance() {
        if (root.onScreen && !d.shown)
            vm.logAppear();
        d.shown = root.onScreen;
    }

    onOnScreenChanged: noteAppearance()
    Component.onCompleted: noteAppearance()

    QtObject {
        id: d
        property bool shown: false
    }

    ServerListVM {
        id: vm
    }

    // A round button with a system symbol, 15 in from the circle's edge.
    component IconButton: FlatLinkStyle {
        id: iconButton

        property string symbol

        contentItem: Rectangle {
            implicitWidth: glyph.implicitWidth + 30
            implicitHeight: glyph.implicitHeight + 30
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.04)

            SystemSymbol {
                id: glyph
                anchors.centerIn: parent
                name: iconButton.symbol
                color: "white"
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 12
        spacing: 0

        RowLayout {
            objectName: "topBar"
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 0

            IconButton {
                objectName: "backButton"
                symbol: "chevron.left"
                onClicked: if (typeof root.dismiss === "function") root.dismiss()
            }
            Item { Layout.fillWidth: true }
            Text {
                text: qsTrId("servers")
                color: "white"
                font: Fonts.rounded("SFProRounded-Medium", 18 / 1.1)
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "refreshButton"
                symbol: "arrow.triangle.2.circlepath"
                onClicked: vm.refreshPings()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 0

            Text {
                text: qsTrId("country")
                color: Qt.rgba(1, 1, 1, 0.3)
                font: Fonts.rounded("SFProRounded-Regular", 14 / 1.1)
            }
            Item { Layout.fillWidth: true }
            Text {
                text: qsTrId("weight")
                color: Qt.rgba(1, 1, 1, 0.3)
                font: Fonts.rounded("SFProRounded-Regular", 14 / 1.1)
            }
        }

        Flickable {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }

            Column {
                id: sections
                objectName: "sections"
                width: scroller.width
                spacing: 8
                visible: vm.rows.count > 0

                Text {
                    width: parent.width
                    bottomPadding: 8
                    text: qsTrId("premium")
                    color: "white"
                    font: Fonts.system(19, true)
                }

                ServerListRow {
                    objectName: "optimalRow"
                    width: parent.width
                    highlighted: StoreVM.isOptimal
                    title: qsTrId("optimal")
                    subtitle: qsTrId("optimal.desc")
                    optimal: true
                    onClicked: vm.selectOptimal()
                    pingServer: StoreVM.optimalServer
                    loading: vm.updatePingAnimation
                }

                Repeater {
                    objectName: "countryRows"
                    model: vm.rows

                    delegate: ServerListRow {
                        required property int index
                        required property QtObject group
                        required property string country
                        required property string countryCode
                        required property bool selected

                        objectName: "countryRow" + index
                        width: parent ? parent.width : 0
                        highlighted: selected
                        title: country
                        flagCode: countryCode
                        onClicked: vm.selectServer(group)
                        pingGroup: group
                        loading: vm.updatePingAnimation
                    }
                }
            }
        }
    }
}
