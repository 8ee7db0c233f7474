#include "state/AccessTokenStore.h"

#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "state/StoreVM.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <optional>
#include <thread>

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

namespace {
// What the store is known to hold from the last read or write on the main thread: a store
// that may block is never read on the main thread again to learn it.
std::optional<QString>& known()
{
    static std::optional<QString> token;
    return token;
}
// Counts the writes, so that a read that began before one does not overwrite what it taught.
quint64& writes()
{
    static quint64 count = 0;
    return count;
}

std::optional<QString> tokenOf(const SecretStore::Result& result)
{
    switch (result.status) {
    case SecretStore::Status::Found:
        return QString::fromUtf8(result.value);
    case SecretStore::Status::NotFound:
        return QString();
    case SecretStore::Status::Unavailable:
        break;
    }
    return std::nullopt;
}

// What a read answers before the store is asked: the token kept in memory, or nothing for
// a stale one (which goes as soon as the store lets us remove it). Main thread.
std::optional<QString> answerWithoutReading()
{
    if (fallback().active)
        return fallback().token;
    // A token that a logout or a later sign-in could not replace is never restored.
    if (isStale()) {
        if (SecretStore::shared().remove(StoreKeys::accessToken)) {
            setStale(false);
            known() = QString();
        }
        return QString();
    }
    return std::nullopt;
}
}

QString AccessTokenStore::read()
{
    if (const auto answer = answerWithoutReading())
        return *answer;
    const auto token = tokenOf(SecretStore::shared().read(StoreKeys::accessToken));
    known() = token;
    return token.value_or(QString());
}

void AccessTokenStore::restore(QObject* context, std::function<void(const QString&)> done)
{
    if (const auto answer = answerWithoutReading()) {
        done(*answer);
        return;
    }
    SecretStore& store = SecretStore::shared();
    if (!store.mayBlock()) {
        done(read());
        return;
    }
    // The read may open the keyring's unlock prompt and wait for the user: on a thread of
    // its own, with the answer handed back to the main thread.
    QPointer<QObject> receiver(context);
    const quint64 writesBefore = writes();
    std::thread([&store, receiver, writesBefore, done = std::move(done)] {
        const SecretStore::Result result = store.read(StoreKeys::accessToken);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [receiver, writesBefore, done, result] {
            const auto token = tokenOf(result);
            if (writes() == writesBefore)
                known() = token;
            if (receiver)
                done(token.value_or(QString()));
        }, Qt::QueuedConnection);
    }).detach();
}

bool AccessTokenStore::holds(const QString& token)
{
    if (fallback().active)
        return fallback().token == token;
    if (isStale()) {
        if (!SecretStore::shared().remove(StoreKeys::accessToken))
            return false;
        setStale(false);
        known() = QString();
        return token.isEmpty();
    }
    if (!SecretStore::shared().mayBlock())
        known() = tokenOf(SecretStore::shared().read(StoreKeys::accessToken));
    return known() && *known() == token;
}

// A store that fails once is asked again; a store that still fails would keep the token it
// holds, which the next start would restore: a logout or another account's sign-in undone.
// So that token is marked stale in the settings file before the sign-in falls back to memory.
void AccessTokenStore::write(const QString& token)
{
    ++writes();
    if (!fallback().active) {
        if (storeWrite(token) || storeWrite(token)) {
            setStale(false);
            known() = token;
            return;
        }
        known().reset();
        setStale(true);
        fallback().active = true;
        warnOnce();
    }
    fallback().token = token;
}

void AccessTokenStore::resetForTests()
{
    fallback() = Fallback{};
    known().reset();
}
