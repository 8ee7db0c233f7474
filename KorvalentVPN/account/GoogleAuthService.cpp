#include "account/GoogleAuthService.h"

#include "platform/QmlShared.h"
#include "state/AnalyticsVM.h"

GoogleAuthService& GoogleAuthService::shared()
{
    static GoogleAuthService* service = new GoogleAuthService; // lives until the process ends
    return *service;
}

GoogleAuthService* GoogleAuthService::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void GoogleAuthService::signIn()
{
    AnalyticsVM::shared().logRegistrationStart();
}
