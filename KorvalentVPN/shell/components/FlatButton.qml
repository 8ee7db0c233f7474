import QtQuick

// FlatLinkStyle made of plain Qt Quick items, for the screens the start shows (the tab bar
// and the home screen), so that the start loads no control library: a button that draws only
// its label. Set the label as `contentItem`; it fills the button, which takes its implicit
// size. A press and release inside emits `clicked`; a disabled button takes no clicks.
Item {
    id: root

    property Item contentItem: null
    readonly property alias pressed: area.pressed

    signal clicked()

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0

    Accessible.role: Accessible.Button
    Accessible.focusable: false
    Accessible.onPressAction: root.clicked()

    onContentItemChanged: {
        if (!root.contentItem)
            return;
        root.contentItem.parent = root;
        root.contentItem.anchors.fill = root;
    }

    // Under the label, as the button itself is under its label: an interactive part of the
    // label gets its own events first.
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
