pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Korvalent

// The required-update screen: the service asks for a newer version. A picture, a headline
// naming the application and the version, the lines of the notice, and a button that opens
// the download page. Nothing here closes the screen: once shown it stays until the program
// quits.
Rectangle {
    id: root

    readonly property alias vm: vm

    color: Color.fromHex("07001d")

    UpdateScreenVM {
        id: vm
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Item { Layout.fillHeight: true; Layout.maximumHeight: 60 }

        Image {
            objectName: "picture"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 130
            Layout.preferredHeight: 130
            source: Assets.image("updatePhoto")
            sourceSize: Qt.size(260, 260)
            fillMode: Image.PreserveAspectFit
        }

        Text {
            objectName: "headline"
            Layout.fillWidth: true
            Layout.margins: 10
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            text: vm.headline
            textFormat: Text.StyledText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "white"
            font: Fonts.system(22, true)
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: offers.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }

            Column {
                id: offers
                width: scroller.width

                Repeater {
                    objectName: "offers"
                    model: vm.offers

                    delegate: Item {
                        id: offer
                        required property var modelData

                        objectName: "offer"
                        width: offers.width
                        implicitHeight: line.implicitHeight + 32

                        Row {
                            id: line
                            x: 16
                            y: 16
                            width: parent.width - 32
                            spacing: 8

                            SystemSymbol {
                                name: "checkmark.circle.fill"
                                size: 20
                                palette: true
                                color: Color.fromHex("4db8ff")
                                secondaryColor: Qt.rgba(0x4d / 255, 0xb8 / 255, 1, 0.2)
                            }

                            Column {
                                width: line.width - 20 - line.spacing
                                spacing: 8

                                Text {
                                    objectName: "offerTitle"
                                    width: parent.width
                                    text: offer.modelData.title
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    color: "white"
                                    font: Fonts.system(13)
                                }
                                Text {
                                    objectName: "offerText"
                                    width: parent.width
                                    text: offer.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WordWrap
                                    color: Qt.rgba(1, 1, 1, 0.5)
                                    font: Fonts.system(13)
                                }
                            }
                        }
                    }
                }
            }
        }

        FlatLinkStyle {
            objectName: "updateButton"
            Layout.fillWidth: true
            Layout.margins: 16
            onClicked: ExternalLinks.openUpdatePage()

            contentItem: Rectangle {
                implicitHeight: label.implicitHeight + 28
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Color.fromHex("2aa3fe") }
                    GradientStop { position: 0.5; color: Color.fromHex("853cc6") }
                    GradientStop { position: 1.0; color: Color.fromHex("dd5887") }
                }

                Text {
                    id: label
                    anchors.centerIn: parent
                    text: qsTrId("Update")
                    color: "white"
                    font: Fonts.system(13, true)
                }
            }
        }
    }
}
