import QtQuick
import Korvalent

// Lays the splash over `content` for the first 2.0 s after it comes on screen: the gradient
// and the logo on the dark background, with a random phrase that fades in near the bottom
// and changes every 1.5 s. Then the layer fades out over 0.3 s and uncovers the content,
// which has been live underneath all along. Timeline from coming on screen: 0.3 s first
// phrase, 1.5 s fade-out, 1.8 s next phrase, 2.0 s layer fades, 3.0 s the timer stops.
Item {
    id: root

    default property alias content: contentArea.data
    property bool show: true
    property var frazes: ["splash1", "splash2", "splash3", "splash4", "splash5", "splash6", "splash7",
        "splash8", "splash9", "splash10", "splash11", "splash12", "splash13", "splash14"]
    property var frazeString: null
    property bool frazeStringIsShow: false
    readonly property bool started: d.started
    readonly property alias splashLayer: splashLayer
    readonly property alias phrase: phrase
    readonly property alias timerRunning: timer.running

    // Coming on screen: the item is visible in a window that is shown.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible

    function startSplash() {
        d.started = true;
        timer.start();
        changePhrase();
        hideDelay.start();
    }

    function changePhrase() {
        if (root.show) {
            root.frazeStringIsShow = false;
            nextPhraseDelay.start();
        } else {
            timer.stop();
        }
    }

    function showNextPhrase() {
        if (root.frazes.length > 0) {
            const key = root.frazes[Math.floor(Math.random() * root.frazes.length)];
            root.frazeString = qsTrId(key);
        } else {
            root.frazeString = null;
        }
        root.frazeStringIsShow = true;
    }

    function hideSplash() {
        root.show = false;
    }

    onOnScreenChanged: if (onScreen && !d.started) startSplash()
    Component.onCompleted: if (onScreen && !d.started) startSplash()

    QtObject {
        id: d
        property bool started: false
    }

    Timer {
        id: timer
        interval: 1500
        repeat: true
        onTriggered: root.changePhrase()
    }

    Timer {
        id: nextPhraseDelay
        interval: 300
        onTriggered: root.showNextPhrase()
    }

    Timer {
        id: hideDelay
        interval: 2000
        onTriggered: root.hideSplash()
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Rectangle {
        id: splashLayer
        objectName: "splashLayer"
        anchors.fill: parent
        color: Color.fromHex("0f0f0f")
        opacity: root.show ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
        }

        // The splash takes every click while it is shown.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }

        // The artwork lives while the layer shows: once it has faded out, nothing of it is
        // kept, and neither picture stays in the shared image cache.
        Loader {
            objectName: "splashArt"
            anchors.fill: parent
            active: splashLayer.visible

            sourceComponent: Item {
                // The soft gradient is drawn at a fifth of its 370 x 420 and scaled up: it has
                // no detail to lose, and a picture under 96 lines is filled on this thread
                // alone, without starting the painter's pool of helper threads at start-up.
                Image {
                    anchors.centerIn: parent
                    width: parent.width
                    height: width * (implicitHeight > 0 ? implicitHeight / implicitWidth : 1)
                    source: Assets.image("gradient")
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 74
                    cache: false
                }

                Image {
                    anchors.centerIn: parent
                    width: 48
                    height: 80
                    source: Assets.image("logoSplash")
                    fillMode: Image.PreserveAspectFit
                    sourceSize: Qt.size(96, 160)
                    cache: false
                }
            }
        }

        // The phrase's text is made when the first phrase comes (0.3 s in): a text item, even
        // an empty one, opens the font database, which the first frame does not need.
        Loader {
            id: phrase
            objectName: "phrase"
            visible: root.frazeString !== null
            active: visible
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 100 - (root.frazeStringIsShow ? 0 : 20)
            opacity: root.frazeStringIsShow ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
            Behavior on anchors.bottomMargin {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }

            sourceComponent: Text {
                text: root.frazeString !== null ? root.frazeString : ""
                font: Fonts.rounded("SFProRounded-Medium", 24 / 1.1)
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
