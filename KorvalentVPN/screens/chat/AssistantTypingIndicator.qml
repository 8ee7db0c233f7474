pragma ComponentBehavior: Bound
import QtQuick
import Korvalent

// Three dots of which one at a time, chosen at random every `speed` seconds and never the
// same twice in a row, turns blue and flattens to a third of its height: the assistant is
// typing. Each showing starts its own timer; the timer rests while the window is hidden, so
// an idle app draws nothing.
Row {
    id: root

    // The highlighted dot; a value outside 0..2 highlights none.
    property int numberOfTheAnimationgBall: 3
    property real ballSize: 10
    property real speed: 0.3

    spacing: 8

    Timer {
        objectName: "highlightTimer"
        interval: root.speed * 1000
        repeat: true
        running: root.visible && root.Window.window !== null && root.Window.window.visible
        onTriggered: {
            let next = root.numberOfTheAnimationgBall;
            while (next === root.numberOfTheAnimationgBall)
                next = Math.floor(Math.random() * 3);
            root.numberOfTheAnimationgBall = next;
        }
    }

    Repeater {
        model: 3

        delegate: Rectangle {
            required property int index
            readonly property bool highlighted: index === root.numberOfTheAnimationgBall

            objectName: "dot" + index
            // On a common bottom line, as dots on a text baseline.
            y: root.ballSize - height
            width: root.ballSize
            height: highlighted ? root.ballSize / 3 : root.ballSize
            radius: Math.min(width, height) / 2
            color: highlighted ? "#0a84ff" : "white" // the standard blue of a dark interface

            // A spring of 0.5 s played at double speed.
            Behavior on height {
                SpringMotion { response: 0.25 }
            }
            Behavior on color {
                ColorAnimation { duration: 250 }
            }
        }
    }
}
