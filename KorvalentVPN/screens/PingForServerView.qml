pragma ComponentBehavior: Bound
import QtQuick
import Korvalent

// The latency of a single server (the optimal choice) as a row of up to five 5-point dots,
// lowered by one point; PingIndicator holds the rule and the probing.
Item {
    id: root

    // The ServerDTO shown.
    property QtObject server: null
    // Show every later write of the record's ping, not only the measurements of a refresh.
    property bool followsRecord: false
    readonly property alias pingValue: indicator.pingValue
    readonly property alias noAnswer: indicator.noAnswer
    readonly property alias dotCount: indicator.dotCount
    readonly property alias dotColor: indicator.dotColor

    implicitWidth: dots.implicitWidth
    implicitHeight: dots.implicitHeight + 1

    PingIndicator {
        id: indicator
        server: root.server
        followsRecord: root.followsRecord
    }

    PingDotsRow {
        id: dots
        objectName: "dots"
        y: 1
        count: indicator.dotCount
        color: indicator.dotColor
    }
}
