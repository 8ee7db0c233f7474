import QtQuick
import Korvalent

// The face of the power button, `side` wide: a disc of the first colour ringed inside with
// the second colour and glowing in it, two arcs around it stroked with angular gradients of
// the second colour, and the power symbol. While busy the first arc is 40 % of a circle
// fading from its start and the second arc, turned half a circle, shows too; otherwise the
// first arc is a whole faint ring brightest near eight o'clock and the second is hidden.
// `arcsRotation` turns both arcs together (the screen animates it). Everything drawn lies
// inside the circle of the frame.
Item {
    id: root

    // The window's width less 100; the arcs' frame is 10 and 20 smaller, the face 120.
    property real side: 270
    property color firstColor: "blue"
    property color secondColor: "blue"
    property bool busy: false
    property real arcsRotation: 0
    readonly property real firstArcTrim: busy ? 0.4 : 1.0
    readonly property real secondArcOpacity: busy ? 1 : 0

    // An arc from 3 o'clock running clockwise over `trim` of the circle, 2 wide with round
    // caps, stroked with a gradient whose stops (clockwise from 3 o'clock over 300 degrees,
    // evenly spaced) are `colors`; past 300 degrees the last colour holds.
    component GradientArc: Canvas {
        id: arc

        property real trim: 1.0
        property var colors: []
        readonly property real lineWidth: 2

        function paintArc() {
            const ctx = getContext("2d");
            ctx.reset();
            const r = Math.min(root.side - 10, root.side - 20) / 2;
            const cx = width / 2, cy = height / 2;
            // Canvas conical gradients run counter-clockwise from their angle: a stop meant at
            // the clockwise angle a sits at 1 - a / 360.
            const gradient = ctx.createConicalGradient(cx, cy, 0);
            const n = arc.colors.length;
            for (let i = 0; i < n; ++i)
                gradient.addColorStop(1 - (300 / 360) * (n === 1 ? 0 : i / (n - 1)), arc.colors[i]);
            ctx.strokeStyle = gradient;
            ctx.lineWidth = arc.lineWidth;
            ctx.lineCap = "round";
            ctx.beginPath();
            ctx.arc(cx, cy, r, 0, arc.trim * 2 * Math.PI, false);
            ctx.stroke();
        }

        width: root.side - 10 + 2 * lineWidth
        height: root.side - 20 + 2 * lineWidth
        onPaint: paintArc()
        onTrimChanged: requestPaint()
        onColorsChanged: requestPaint()
    }

    implicitWidth: side
    implicitHeight: side

    // The glow: the face's shadow in the second colour at half opacity, 27 soft; a disc
    // filled with a radial gradient, drawn again only when the colour or the size changes.
    // The canvas covers the disc alone.
    Canvas {
        id: glow
        anchors.centerIn: parent
        width: 2 * reach
        height: 2 * reach
        readonly property real reach: (root.side - 120) / 2 + 40
        readonly property color tint: root.secondColor

        function shade(alpha) {
            return Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, alpha);
        }

        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const c = glow.reach;
            const gradient = ctx.createRadialGradient(c, c, 0, c, c, glow.reach);
            gradient.addColorStop(0.55, glow.shade(0.40));
            gradient.addColorStop(0.652, glow.shade(0.25));
            gradient.addColorStop(0.77, glow.shade(0.08));
            gradient.addColorStop(0.887, glow.shade(0.011));
            gradient.addColorStop(1.0, "transparent");
            ctx.fillStyle = gradient;
            ctx.beginPath();
            ctx.arc(c, c, glow.reach, 0, 2 * Math.PI, false);
            ctx.fill();
        }
        onTintChanged: requestPaint()
        onReachChanged: requestPaint()
    }

    Rectangle {
        id: face
        objectName: "face"
        anchors.centerIn: parent
        width: root.side - 120
        height: width
        radius: width / 2
        color: root.firstColor
        border.color: root.secondColor
        border.width: 5
    }

    Item {
        id: arcs
        objectName: "arcs"
        anchors.centerIn: parent
        width: root.side - 10
        height: root.side - 20
        rotation: root.arcsRotation

        GradientArc {
            objectName: "firstArc"
            anchors.centerIn: parent
            trim: root.firstArcTrim
            colors: root.busy ? [root.secondColor, "transparent", "transparent"]
                              : ["transparent", root.secondColor, "transparent"]
        }

        // Shown only while busy, so its canvas is made only then: an idle screen keeps no
        // picture it does not show.
        Item {
            objectName: "secondArc"
            anchors.centerIn: parent
            width: secondArc.width
            height: secondArc.height
            rotation: 180
            opacity: root.secondArcOpacity

            Loader {
                id: secondArc
                anchors.centerIn: parent
                active: root.busy

                sourceComponent: GradientArc {
                    trim: 0.4
                    colors: [root.secondColor, "transparent", "transparent"]
                }
            }
        }
    }

    SystemSymbol {
        anchors.centerIn: parent
        name: "power"
        size: 40
        color: "white"
    }
}
