#include "platform/device/DeviceIdentity.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>

namespace {
// Namespaces the hash so that our identifier cannot be matched with the identifier another
// program derives from the same serial or machine id. It is not a secret; changing it changes every
// device's identifier as the service sees it.
constexpr char kMachineIdKey[] = "com.quilmex.Korvalent/device-id/v1";

// Texts that firmware vendors leave in the serial field when they never set it. Two machines
// with the same placeholder would look like one device to the service.
bool isPlaceholderSerial(const QString& serial)
{
    static const char* const placeholders[] = {
        "to be filled by o.e.m.", "default string", "system serial number", "not specified",
        "not applicable", "none", "n/a", "oem", "invalid", "chassis serial number", "0123456789",
    };
    const QString lower = serial.toLower();
    for (const char* p : placeholders) {
        if (lower == QLatin1String(p))
            return true;
    }
    // "0", "00000000", "........", "--": no identity at all.
    for (const QChar c : serial) {
        if (c != QLatin1Char('0') && c != QLatin1Char('.') && c != QLatin1Char('-') && !c.isSpace())
            return false;
    }
    return true;
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

QString joined(const QString& root, const char* relative)
{
    QString path = root.isEmpty() ? QStringLiteral("/") : root;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QLatin1String(relative);
}

QMutex rootMutex;
QString rootOverride; // empty: "/"
}

QString DeviceIdentity::rootPath()
{
    QMutexLocker lock(&rootMutex);
    return rootOverride.isEmpty() ? QStringLiteral("/") : rootOverride;
}

void DeviceIdentity::setRootPathForTests(const QString& root)
{
    QMutexLocker lock(&rootMutex);
    rootOverride = root;
}

QString DeviceIdentity::serialNumber(const QString& root)
{
    const QString serial =
        QString::fromUtf8(readSmallFile(joined(root, "sys/class/dmi/id/product_serial"))).trimmed();
    if (serial.isEmpty() || isPlaceholderSerial(serial))
        return QString();
    return serial;
}

QString DeviceIdentity::machineIdHash(const QString& root)
{
    const QByteArray machineId = readSmallFile(joined(root, "etc/machine-id"));
    // systemd writes "uninitialized" until the first boot has completed.
    if (machineId.isEmpty() || machineId == "uninitialized")
        return QString();
    return keyedHash(machineId);
}

QString DeviceIdentity::keyedHash(const QByteArray& identity)
{
    const QByteArray mac = QMessageAuthenticationCode::hash(identity, QByteArray(kMachineIdKey),
                                                            QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex());
}

QString DeviceIdentity::deviceId(const QString& root)
{
    const QString serial = serialNumber(root);
    if (!serial.isEmpty())
        return keyedHash(serial.toUtf8());
    return machineIdHash(root);
}

QString DeviceIdentity::deviceId()
{
    return deviceId(rootPath());
}
