#include "platform/analytics/GoogleAnalytics.h"

#include <QDebug>

GoogleAnalytics& GoogleAnalytics::shared()
{
    static GoogleAnalytics* analytics = new GoogleAnalytics;
    return *analytics;
}

void GoogleAnalytics::configure() {}

void GoogleAnalytics::logEvent(const QString& name, const std::optional<QVariantMap>& parameters)
{
    qDebug().noquote() << "analytics event" << name << (parameters ? *parameters : QVariantMap());
}
