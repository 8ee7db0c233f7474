/*
 * Adds the device id and the user's id (or "unregistered") to each event before handing it to the
 * GoogleAnalytics sender; a registration start goes out bare.
 */
#include "state/AnalyticsVM.h"

#include "platform/QmlShared.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "state/StoreVM.h"
#include "state/Tools.h"


AnalyticsVM& AnalyticsVM::shared()
{
    // Allocated once and not deleted here, so the one instance stays valid for every QML engine
    // that takes it.
    static AnalyticsVM* analytics = new AnalyticsVM;
    return *analytics;
}

AnalyticsVM* AnalyticsVM::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void AnalyticsVM::logEvent(const QString& name, const QVariantMap& parameters)
{
    // "registrationstart" never carries the common parameters, whichever entry a caller uses.
    if (name == registrationStart) {
        logRegistrationStart();
        return;
    }
    QVariantMap all = parameters;
    all.insert(QStringLiteral("deviceid"), Tools::deviceId());
    const auto& user = StoreVM::shared().user();
    // The user is read from the store at each call, so an event before sign-in, or with a user
    // whose id is empty, carries "unregistered".
    all.insert(QStringLiteral("hashid"), user && user->id ? *user->id : QStringLiteral("unregistered"));
    GoogleAnalytics::shared().logEvent(name, all);
}

void AnalyticsVM::logRegistrationStart()
{
    GoogleAnalytics::shared().logEvent(registrationStart, std::nullopt);
}
