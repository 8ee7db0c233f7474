pragma ComponentBehavior: Bound
import QtQuick
import Korvalent

// A latency read-out of the server list: the dots of a country group (`group`) or of a
// single server (`server`), or, while `loading`, the loading dots in their place; the two
// cross-fade in 0.3 s. Only the indicator that has a record probes on "server.update.ping".
Item {
    id: root

    property QtObject group: null
    property QtObject server: null
    property bool loading: false
    readonly property Item dots: group !== null ? groupDots : serverDots

    implicitWidth: Math.max(dots.implicitWidth, loading ? loadingDots.implicitWidth : 0)
    implicitHeight: Math.max(dots.implicitHeight, loadingDots.implicitHeight)

    PingView {
        id: groupDots
        objectName: "pingDots"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.group !== null
        server: root.group
        opacity: root.loading ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
    }

    PingForServerView {
        id: serverDots
        objectName: "pingDots"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: root.group === null && root.server !== null
        server: root.group === null ? root.server : null
        opacity: root.loading ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
    }

    LoadingPing {
        id: loadingDots
        objectName: "loadingPing"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // Shown from the start of a refresh until its 0.3 s fade-out has ended; the dots
        // pulse only while it is shown.
        visible: root.loading || opacity > 0
        opacity: root.loading ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
    }
}
