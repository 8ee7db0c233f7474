#include "state/Tools.h"

#include <QLocale>

QString Tools::deviceId()
{
    return QString(); // the device identity arrives with platform/device
}

QString Tools::countryCode()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory)
        return QStringLiteral("EN");
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.isEmpty() ? QStringLiteral("EN") : code;
}
