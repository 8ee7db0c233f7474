#include "AppMetrics.h"

#include "components/Color.h"

#include <QJSEngine>

AppMetrics* AppMetrics::create(QQmlEngine*, QJSEngine*)
{
    static AppMetrics* metrics = new AppMetrics; // constant; lives until the process ends
    QJSEngine::setObjectOwnership(metrics, QJSEngine::CppOwnership);
    return metrics;
}

QColor AppMetrics::backgroundColor() const
{
    return colorFromHex(QString::fromLatin1(mainBackgroundHex));
}
