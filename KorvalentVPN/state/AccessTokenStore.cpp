#include "state/AccessTokenStore.h"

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
    std::fputs("No secret store is available: the sign-in is kept in memory and will not survive a restart.\n", stderr);
    std::fflush(stderr);
}
}

QString AccessTokenStore::read()
{
    if (fallback().active)
        return fallback().token;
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

void AccessTokenStore::write(const QString& token)
{
    if (!fallback().active) {
        SecretStore& store = SecretStore::shared();
        const bool ok = token.isEmpty()
            ? store.remove(StoreKeys::accessToken)
            : store.save(StoreKeys::accessToken, token.toUtf8(), QStringLiteral("Korvalent VPN sign-in"));
        if (ok)
            return;
        fallback().active = true;
        warnOnce();
    }
    fallback().token = token;
}

void AccessTokenStore::resetForTests()
{
    fallback() = Fallback{};
}
