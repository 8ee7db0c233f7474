import QtQuick
import QtQuick.Templates as T

// A button that draws only its label: no background, padding, highlight or pressed dimming,
// so that the screen's own drawing is all that shows. Set the label as `contentItem`.
T.AbstractButton {
    padding: 0
    spacing: 0
    background: null
    hoverEnabled: false
    focusPolicy: Qt.NoFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
}
