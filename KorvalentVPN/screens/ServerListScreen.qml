import QtQuick
import Korvalent

// The server list as the home screen pushes it: sliding in from the right over the tabs; its
// back button slides it out again. Loaded on the first push, not at start.
StackNavigationDefaultTransition {
    id: transition

    ServerListView {
        anchors.fill: parent
        dismiss: () => transition.dismiss()
    }
}
