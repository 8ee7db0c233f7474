/*
 * Hands QML a single process-wide AppMetrics instance and reads the background colour from its hex
 * text.
 */
#include "AppMetrics.h"

#include "platform/QmlShared.h"

#include "components/Color.h"


AppMetrics* AppMetrics::create(QQmlEngine*, QJSEngine*)
{
    static AppMetrics* metrics = new AppMetrics; // constant; lives until the process ends
    return qmlShared(*metrics);
}

QColor AppMetrics::backgroundColor() const
{
    return colorFromHex(QString::fromLatin1(mainBackgroundHex));
}
