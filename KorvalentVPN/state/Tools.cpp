/*
 * Passes the device identity through unchanged and reads the country code from the default
 * QLocale, using "EN" when it names no territory.
 */
#include "state/Tools.h"

#include "platform/device/DeviceIdentity.h"

#include <QLocale>

QString Tools::deviceId()
{
    return DeviceIdentity::deviceId();
}

QString Tools::countryCode()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory)
        return QStringLiteral("EN");
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.isEmpty() ? QStringLiteral("EN") : code;
}
