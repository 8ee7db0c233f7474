import QtQuick
import Korvalent

// Holds one entry of a navigation list: makes the entry's view with its properties and
// passes the entry's id down as IDkey.value.
Item {
    id: host

    required property string entryId
    required property QtObject view
    required property var properties

    IDkey.value: entryId

    Component.onCompleted: {
        if (host.view)
            host.view.createObject(host, host.properties || {});
    }
}
