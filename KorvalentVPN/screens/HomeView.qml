// The server list and the report sheet are made by the navigation hosts from their own
// files, loaded on first use: the start needs neither.
import QtQuick
import Korvalent

// The home tab: the one place to connect and disconnect. From top to bottom: the logo, the
// latency and data used of the current connection, the status, the power button, the
// report button and the server chooser. It pushes the server list when the row is tapped or
// the VPN controller finds no server chosen ("SHOW_SERVER_LIST"), and turns the arcs of the
// power button while the connection is busy ("handleUpdateVPNStatus"). While the kill
// switch's block holds traffic, a line over the logo says so and lifts it on a tap.
Item {
    id: root
    objectName: "homeView"

    // The arcs stand turned by 355 degrees while true.
    property bool isConnectingRotateAnimation: false
    readonly property alias vm: vm
    readonly property alias arcsRotation: powerLabel.arcsRotation
    readonly property alias spinning: spin.running
    readonly property real windowWidth: AppMetrics.windowSize.width
    // Coming on screen: the item is visible in a window that is shown.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    function openServerList() {
        StackNavigationVM.append(d.component("ServerListScreen.qml"));
    }

    function showReportSheet() {
        BottomSheetVM.append(d.component("ReportSheet.qml"));
    }

    // Turns the arcs to the received flag in 1.3 s, linearly: over and over from 0 while the
    // connection is busy, else once from where they stand.
    function onVPNStatusNotification(isConnecting, repeatForever) {
        if (isConnecting === root.isConnectingRotateAnimation)
            return;
        root.isConnectingRotateAnimation = isConnecting;
        spin.stop();
        spin.from = repeatForever ? 0 : powerLabel.arcsRotation;
        spin.to = isConnecting ? 355 : 0;
        spin.loops = repeatForever ? Animation.Infinite : 1;
        spin.start();
    }

    // Once per coming on screen, whichever of the two notices it first.
    function noteAppearance() {
        if (root.onScreen && !d.shown)
            vm.syncStatusOnAppear();
        d.shown = root.onScreen;
    }

    onOnScreenChanged: noteAppearance()
    Component.onCompleted: noteAppearance()

    QtObject {
        id: d
        property bool shown: false
        property var components: ({})

        // The component of a file beside this one, loaded once, on first use.
        function component(file) {
            if (!d.components[file])
                d.components[file] = Qt.createComponent(file);
            return d.components[file];
        }
    }

    HomeVM {
        id: vm
        onShowServerListRequested: root.openServerList()
        onRotationRequested: (isConnecting, repeatForever) => root.onVPNStatusNotification(isConnecting, repeatForever)
    }

    NumberAnimation {
        id: spin
        // A closed window draws nothing: the turn waits there instead of ticking.
        paused: running && !root.onScreen
        target: powerLabel
        property: "arcsRotation"
        duration: 1300
        easing.type: Easing.Linear
    }

    // The parts from top to bottom, 16 in from the sides, 8 apart, and the room left over
    // shared out evenly between the five gaps of the column. Sizes are rounded up and places
    // to the nearest pixel, so that edges fall on whole pixels.
    Item {
        id: column

        readonly property real spacing: 8
        // Each part's height with its margins above and below.
        readonly property var cells: [16 + Math.ceil(logo.implicitHeight) + 16,
            Math.ceil(usage.implicitHeight) + 16,
            Math.ceil(statusRow.implicitHeight),
            Math.ceil(powerButton.implicitHeight),
            Math.ceil(reportButton.implicitHeight),
            Math.ceil(serverRow.implicitHeight) + 16]
        readonly property real gap: {
            let used = 10 * column.spacing;
            for (const cell of column.cells)
                used += cell;
            return Math.max(0, (column.height - used) / 5);
        }

        // The top of part `index` with `margin` above it, to the nearest pixel.
        function cellTop(index, margin) {
            let y = index * (column.gap + 2 * column.spacing);
            for (let i = 0; i < index; ++i)
                y += column.cells[i];
            return Math.round(y + margin);
        }
        // The left edge of a part `width` wide centred in the column.
        function centred(width) {
            return Math.round((column.width - width) / 2);
        }

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16

        Image {
            id: logo
            objectName: "logo"
            x: column.centred(width)
            y: column.cellTop(0, 16)
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            source: Assets.image("logo")
            sourceSize.height: 36
        }

        UsageRow {
            id: usage
            y: column.cellTop(1, 0)
            width: column.width
            height: Math.ceil(implicitHeight)
            pingParts: DataUsageVM.pingParts
            downloadParts: DataUsageVM.downloadParts
        }

        // The status on a pill-shaped card: the content 230 wide, 19 in from the leading
        // edge, 21 from the trailing edge and 14 from the top and bottom.
        Item {
            id: statusRow
            objectName: "statusRow"
            x: column.centred(width)
            y: column.cellTop(2, 0)
            implicitWidth: 230 + 19 + 21
            implicitHeight: Math.ceil(statusLine.implicitHeight) + 14 + 14
            width: implicitWidth
            height: implicitHeight

            Rectangle {
                anchors.fill: parent
                radius: 50
                color: Qt.rgba(1, 1, 1, 0.04)
            }

            Item {
                x: 19
                y: 14
                width: 230
                height: parent.height - 28

                Row {
                    id: statusLine
                    anchors.centerIn: parent
                    spacing: 8

                    SystemSymbol {
                        objectName: "statusSymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        name: vm.statusSymbol
                        size: 16 / 1.1
                        color: "white"
                    }
                    Text {
                        objectName: "statusTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTrId(vm.statusTitleKey)
                        color: "white"
                        font: Fonts.rounded("SFProRounded-Medium", 16 / 1.1)
                    }
                }
            }
        }

        FlatButton {
            id: powerButton
            objectName: "powerButton"
            x: column.centred(width)
            y: column.cellTop(3, 0)
            implicitWidth: root.windowWidth - 100
            implicitHeight: root.windowWidth - 100
            width: implicitWidth
            height: implicitHeight
            onClicked: vm.toggleConnection()

            contentItem: PowerButtonLabel {
                id: powerLabel
                side: root.windowWidth - 100
                firstColor: vm.firstColor
                secondColor: vm.secondColor
                busy: vm.busy
            }
        }

        FlatButton {
            id: reportButton
            objectName: "reportButton"
            x: column.centred(width)
            y: column.cellTop(4, 0)
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            onClicked: root.showReportSheet()

            contentItem: Item {
                implicitWidth: reportLine.implicitWidth + 24
                implicitHeight: reportLine.implicitHeight + 20

                Rectangle {
                    anchors.fill: parent
                    radius: 50
                    color: Color.fromHex("0f0f0f")
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 19
                    color: "transparent"
                    border.color: Color.fromHex("9e2a23")
                    border.width: 1
                }
                Row {
                    id: reportLine
                    anchors.centerIn: parent
                    spacing: 8

                    SystemSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "exclamationmark.octagon"
                        size: 18
                        color: Color.fromHex("9e2a23")
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTrId("reportProblem")
                        color: Color.fromHex("9e2a23")
                        font: Fonts.rounded("SFProRounded-Regular", 16 / 1.1)
                    }
                }
            }
        }

        HomeServerRow {
            id: serverRow
            y: column.cellTop(5, 0)
            width: column.width
            height: Math.ceil(implicitHeight)
            vm: vm
            onClicked: root.openServerList()
        }
    }

    // For as long as the block lasts, also one left by an earlier session, and signed in or
    // not: the way out when the service is behind it.
    FlatButton {
        id: blockLine
        objectName: "killSwitchBlockLine"
        visible: KillSwitchBlock.holding
        x: 16
        y: 8
        width: root.width - 32
        height: Math.ceil(implicitHeight)
        onClicked: KillSwitchBlock.lift()

        contentItem: Item {
            implicitHeight: blockText.implicitHeight + 16

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Color.fromHex("262626")
                border.color: Color.fromHex("9e2a23")
                border.width: 1
            }
            Text {
                id: blockText
                objectName: "killSwitchBlockText"
                anchors.centerIn: parent
                width: parent.width - 24
                text: qsTrId("killSwitch.block.holding")
                color: "white"
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font: Fonts.rounded("SFProRounded-Medium", 14 / 1.1)
            }
        }
    }
}
