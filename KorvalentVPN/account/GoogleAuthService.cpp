#include "account/GoogleAuthService.h"

#include "api/ApiService.h"
#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/QmlShared.h"
#include "state/AnalyticsVM.h"
#include "state/Tools.h"

GoogleAuthService& GoogleAuthService::shared()
{
    static GoogleAuthService* service = new GoogleAuthService;
    return *service;
}

GoogleAuthService* GoogleAuthService::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void GoogleAuthService::signIn()
{
    AnalyticsVM::shared().logRegistrationStart();
    GoogleSignIn& google = GoogleSignIn::shared();
    google.setConfiguration(GoogleSignInConfiguration{Config::instance().googleClientId});
    google.signIn(&GoogleAuthService::didSignIn);
}

void GoogleAuthService::didSignIn(const std::optional<GoogleSignInResult>& result, const std::optional<GoogleSignInError>& error)
{
    if (error) {
        ConsoleLog::print(error->description);
        return;
    }
    if (!result)
        return;
    const auto& userId = result->user.userID;
    if (!userId)
        return;
    const auto& profile = result->user.profile;
    if (!profile)
        return;
    const QString email = profile->email.value_or(QString());
    ApiService::shared().authGoogle(*userId, email, Tools::deviceId());
}
