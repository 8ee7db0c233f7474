import QtQuick
import Korvalent

// The busy ring: a base ring in the first colour and, over it, an arc from 0.6 % to 97 % of
// the circle stroked with an angular gradient of `colors`, turning clockwise once every
// 1.5 s while it can be seen. Hidden (the overlay faded out, the window closed) it stands
// still at 0, so an idle interface draws no frames; shown again, it starts over.
Item {
    id: root

    property var colors: []
    property int lineCap: Qt.RoundCap
    property real lineWidth: 3

    // The turn starts 10 ms after the view is shown, from 0.
    property real rotation_: 0
    readonly property bool turning: visible && Window.window !== null && Window.window.visible
    readonly property alias running: turn.running

    function paintRing(ctx, w, h, trimmed) {
        ctx.reset();
        const r = Math.min(root.width, root.height) / 2;
        const cx = w / 2, cy = h / 2;
        ctx.lineWidth = root.lineWidth;
        if (!trimmed) {
            ctx.strokeStyle = root.colors.length > 0 ? root.colors[0] : "white";
            ctx.lineCap = "butt";
            ctx.beginPath();
            ctx.arc(cx, cy, r, 0, 2 * Math.PI, false);
            ctx.stroke();
            return;
        }
        if (root.colors.length === 0)
            return;
        // Canvas conical gradients run counter-clockwise from the start angle; the stops are
        // laid out mirrored so that the colours follow the arc clockwise from 3 o'clock.
        const gradient = ctx.createConicalGradient(cx, cy, 0);
        const n = root.colors.length;
        for (let i = 0; i < n; ++i)
            gradient.addColorStop(n === 1 ? 0 : 1 - i / (n - 1), root.colors[i]);
        ctx.strokeStyle = gradient;
        ctx.lineCap = root.lineCap === Qt.RoundCap ? "round" : (root.lineCap === Qt.SquareCap ? "square" : "butt");
        const from = root.lineWidth / 500, to = 1 - root.lineWidth / 100;
        ctx.beginPath();
        ctx.arc(cx, cy, r, from * 2 * Math.PI, to * 2 * Math.PI, false);
        ctx.stroke();
    }

    Canvas {
        id: base
        anchors.centerIn: parent
        width: root.width + root.lineWidth
        height: root.height + root.lineWidth
        onPaint: root.paintRing(getContext("2d"), width, height, false)
    }

    Canvas {
        id: arc
        anchors.centerIn: parent
        width: root.width + root.lineWidth
        height: root.height + root.lineWidth
        rotation: root.rotation_
        onPaint: root.paintRing(getContext("2d"), width, height, true)
    }

    onColorsChanged: { base.requestPaint(); arc.requestPaint(); }
    onWidthChanged: { base.requestPaint(); arc.requestPaint(); }

    NumberAnimation {
        id: turn
        target: root
        property: "rotation_"
        from: 0
        to: 360
        duration: 1500
        loops: Animation.Infinite
    }

    Timer {
        id: startDelay
        interval: 10
        onTriggered: turn.start()
    }

    onTurningChanged: {
        if (turning) {
            startDelay.restart();
        } else {
            startDelay.stop();
            turn.stop();
            rotation_ = 0;
        }
    }
    Component.onCompleted: if (turning) startDelay.start()
}
