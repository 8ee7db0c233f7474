#include "Dates.h"

#include <QJSEngine>

QString displayString(const QDateTime& date, const QLocale& locale)
{
    return locale.toString(date, QStringLiteral("dd MMM, yyyy"));
}

Dates* Dates::create(QQmlEngine*, QJSEngine*)
{
    static Dates* dates = new Dates; // stateless; lives until the process ends
    QJSEngine::setObjectOwnership(dates, QJSEngine::CppOwnership);
    return dates;
}
