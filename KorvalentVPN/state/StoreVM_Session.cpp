#include "state/StoreVM.h"

#include "platform/NotificationCenter.h"
#include "state/AccessTokenStore.h"
#include "state/CasheService.h"

// The sign-in state: the cached user record, the persisted access token and logout.

void StoreVM::userDidSet()
{
    if (!m_user) {
        NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("stop")}});
        CasheService::shared().user.remove();
    } else {
        NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});
        CasheService::shared().user.save(*m_user);
    }
}

void StoreVM::accessTokenDidSet()
{
    if (AccessTokenStore::read() == m_accessToken)
        return;
    AccessTokenStore::write(m_accessToken);
    // Loading the new account's data arrives with the REST client.
}

void StoreVM::logout() {}
void StoreVM::logoutCleanup() {}
