#include "state/AccessTokenStore.h"

#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/StoreVM.h"

#include <cstdio>

namespace {
struct Fallback {
    bool active = false;
    bool warned = false;
    QString token;
};
Fallback& fallback()
{
    static Fallback f;
    return f;
}

void warnOnce()
{
    if (fallback().warned)
        return;
    fallback().warned = true;
    std::fputs("The secret store did not take the change of sign-in: it is kept in memory and will not survive a "
               "restart; whatever sign-in the store still holds is marked stale and ignored from now on.\n",
               stderr);
    std::fflush(stderr);
}

bool storeWrite(const QString& token)
{
    SecretStore& store = SecretStore::shared();
    return token.isEmpty() ? store.remove(StoreKeys::accessToken)
                           : store.save(StoreKeys::accessToken, token.toUtf8(), QStringLiteral("Korvalent VPN sign-in"));
}

bool isStale()
{
    return UserDefaults::standard().boolValue(AccessTokenStore::staleKey);
}

void setStale(bool stale)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (stale)
        defaults.setBool(AccessTokenStore::staleKey, true);
    else if (defaults.contains(AccessTokenStore::staleKey))
        defaults.remove(AccessTokenStore::staleKey);
}
}

QString AccessTokenStore::read()
{
    if (fallback().active)
        return fallback().token;
    // A token that a logout or a later sign-in could not replace is never restored; it goes
    // as soon as the store lets us remove it.
    if (isStale()) {
        if (SecretStore::shared().remove(StoreKeys::accessToken))
            setStale(false);
        return QString();
    }
    const auto result = SecretStore::shared().read(StoreKeys::accessToken);
    switch (result.status) {
    case SecretStore::Status::Found:
        return QString::fromUtf8(result.value);
    case SecretStore::Status::NotFound:
        return QString();
    case SecretStore::Status::Unavailable:
        break;
    }
    return QString();
}

bool AccessTokenStore::holds(const QString& token)
{
    if (fallback().active)
        return fallback().token == token;
    if (isStale()) {
        if (!SecretStore::shared().remove(StoreKeys::accessToken))
            return false;
        setStale(false);
        return token.isEmpty();
    }
    const auto result = SecretStore::shared().read(StoreKeys::accessToken);
    switch (result.status) {
    case SecretStore::Status::Found:
        return QString::fromUtf8(result.value) == token;
    case SecretStore::Status::NotFound:
        return token.isEmpty();
    case SecretStore::Status::Unavailable:
        break;
    }
    return false;
}

// A store that fails once is asked again; a store that still fails would keep the token it
// holds, which the next start would restore: a logout or another account's sign-in undone.
// So that token is marked stale in the settings file before the sign-in falls back to memory.
void AccessTokenStore::write(const QString& token)
{
    if (!fallback().active) {
        if (storeWrite(token) || storeWrite(token)) {
            setStale(false);
            return;
        }
        setStale(true);
        fallback().active = true;
        warnOnce();
    }
    fallback().token = token;
}

void AccessTokenStore::resetForTests()
{
    fallback() = Fallback{};
}
