#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

// Google Analytics for this desktop: events go out through the GA4 Measurement Protocol when
// the build names a measurement id and API secret, and otherwise only to the debug log.
class GoogleAnalytics : public QObject
{
    Q_OBJECT
public:
    static GoogleAnalytics& shared();

    // Called once at launch.
    void configure();
    // Logs one event; `parameters` none sends the event without a parameter dictionary.
    void logEvent(const QString& name, const std::optional<QVariantMap>& parameters);
};
