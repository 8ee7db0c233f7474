import QtQuick

// The motion of a well-damped spring that settles in about `response` seconds: fast at the
// start, easing into place without overshoot. Used where the interface springs a panel or a
// screen into place.
NumberAnimation {
    property real response: 0.6

    duration: response * 1000
    easing.type: Easing.OutQuart
}
