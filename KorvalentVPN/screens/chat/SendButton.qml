import QtQuick
import QtQuick.Shapes
import Korvalent

// The chat's send button: a paper plane on a dark disc, ringed by a thin blue arc that
// fades out at both ends.
FlatLinkStyle {
    id: root

    contentItem: Item {
        implicitWidth: plane.implicitWidth + 12
        implicitHeight: plane.implicitHeight + 12

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Color.fromHex("141d2f")
        }

        // A ring 2 wide on the disc's edge. Its colour runs clockwise from clear through blue
        // back to clear over 300 degrees, starting 80 degrees clockwise from three o'clock.
        Shape {
            id: ring
            anchors.fill: parent
            // Smooth edges for a ring this thin.
            layer.enabled: true
            layer.samples: 4

            readonly property real r: width / 2
            readonly property color blue: Color.fromHex("32ade6")
            readonly property color clear: Qt.rgba(blue.r, blue.g, blue.b, 0)

            ShapePath {
                strokeColor: "transparent"
                fillRule: ShapePath.OddEvenFill
                fillGradient: ConicalGradient {
                    // Conical gradients run counter-clockwise: start where the clockwise run ends.
                    angle: 340
                    centerX: ring.r
                    centerY: ring.r
                    GradientStop { position: 0; color: ring.clear }
                    GradientStop { position: 150 / 360; color: ring.blue }
                    GradientStop { position: 300 / 360; color: ring.clear }
                    GradientStop { position: 1; color: ring.clear }
                }
                PathAngleArc { centerX: ring.r; centerY: ring.r; radiusX: ring.r + 1; radiusY: ring.r + 1; sweepAngle: 360 }
                PathAngleArc { centerX: ring.r; centerY: ring.r; radiusX: ring.r - 1; radiusY: ring.r - 1; sweepAngle: 360 }
            }
        }

        SystemSymbol {
            id: plane
            anchors.centerIn: parent
            name: "paperplane.fill"
            color: Color.fromHex("32ade6")
        }
    }
}
