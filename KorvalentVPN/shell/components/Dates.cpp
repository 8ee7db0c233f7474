/*
 * Formats dates for the support chat and gives QML one shared Dates instance for it.
 */
#include "Dates.h"

#include "platform/QmlShared.h"

QString displayString(const QDateTime& date, const QLocale& locale)
{
    return locale.toString(date, QStringLiteral("dd MMM, yyyy"));
}

Dates* Dates::create(QQmlEngine*, QJSEngine*)
{
    static Dates* dates = new Dates; // stateless; lives until the process ends
    return qmlShared(*dates);
}
