import QtQuick
import Korvalent

// The app-wide busy indicator over `content`: a dark 70 x 70 box (for `size` 70) with the
// turning ring, centred over the whole area. It fades in and out linearly with
// LoaderVM.show; while shown, its near-invisible full-size layer takes every click meant for
// the content. Hidden, it takes none.
Item {
    id: root

    property real size: 70
    default property alias content: contentArea.data
    readonly property alias overlayOpacity: overlay.opacity

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Item {
        id: overlay
        objectName: "loaderOverlay"
        anchors.fill: parent
        opacity: LoaderVM.show ? 1.0 : 0.0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 350; easing.type: Easing.Linear }
        }

        Rectangle {
            anchors.fill: parent
            color: Color.fromHex("131a2e")
            opacity: 0.0001
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: (wheel) => wheel.accepted = true
        }

        Rectangle {
            anchors.centerIn: parent
            width: root.size
            height: root.size
            radius: 10
            color: Color.fromHex("191919")
        }

        // The ring is made the first time the overlay shows: most runs never show it.
        Loader {
            objectName: "busyRing"
            anchors.centerIn: parent
            width: root.size * 0.5
            height: root.size * 0.5
            active: false
            Binding on active {
                when: overlay.visible
                value: true
                restoreMode: Binding.RestoreNone
            }

            sourceComponent: GradientIndicatorView {
                colors: [Color.fromHex("5e33c0"), Color.fromHex("5374f0"), Color.fromHex("62d189")]
                lineCap: Qt.RoundCap
                lineWidth: 3
            }
        }
    }
}
