#pragma once

#include <QString>

// The identifier the service and the analytics know this machine by.
//
// An application-specific keyed hash of the firmware's serial number
// (/sys/class/dmi/id/product_serial) when the system lets this user read it and it names a
// real serial; otherwise the same keyed hash of /etc/machine-id; otherwise the empty text.
// Neither raw value leaves the machine: the serial identifies the hardware to anyone, and
// other programs use the machine id as a stable secret. Either way the service sees one
// stable identifier per machine. On most desktops the serial is readable by root only, so
// the machine id is what ordinary users' identifiers come from.
//
// Computed afresh at every call (two small file reads and one HMAC); safe on any thread.
class DeviceIdentity
{
public:
    static QString deviceId();
    // The same, with both files looked up under root instead of "/" (tests use a fake root).
    static QString deviceId(const QString& root);

    // The folder deviceId() looks under; "/" unless a test points it elsewhere.
    static QString rootPath();
    static void setRootPathForTests(const QString& root);

    // The firmware serial under root, trimmed, or the empty text when it cannot be read or is
    // one of the placeholders vendors leave in unset fields.
    static QString serialNumber(const QString& root);
    // The keyed hash (HMAC-SHA256, lower-case hex) of the machine id under root, or the empty
    // text when there is no usable machine id.
    static QString machineIdHash(const QString& root);
    // The keyed hash of any identifying text, as both identifiers use it.
    static QString keyedHash(const QByteArray& identity);

    DeviceIdentity() = delete;
};
