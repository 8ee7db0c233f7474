#include "platform/secrets/SecretStore.h"

#include "platform/secrets/LibsecretStore.h"

#include <QHash>

namespace {
std::unique_ptr<SecretStore>& sharedSlot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}
}

SecretStore& SecretStore::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<LibsecretStore>();
    return *slot;
}

void SecretStore::setShared(std::unique_ptr<SecretStore> store)
{
    sharedSlot() = std::move(store);
}

SecretStore::Result InMemorySecretStore::read(const QString& key)
{
    if (!available)
        return {Status::Unavailable, {}};
    const auto it = m_items.find(key);
    if (it == m_items.end())
        return {Status::NotFound, {}};
    return {Status::Found, *it};
}

bool InMemorySecretStore::save(const QString& key, const QByteArray& secret, const QString&)
{
    if (!available)
        return false;
    m_items.insert(key, secret);
    return true;
}

bool InMemorySecretStore::remove(const QString& key)
{
    if (!available)
        return false;
    m_items.remove(key);
    return true;
}

SecretStore::Result InMemorySecretStore::persistentReference(const QString& key)
{
    if (!available)
        return {Status::Unavailable, {}};
    if (!m_items.contains(key))
        return {Status::NotFound, {}};
    return {Status::Found, "memory:" + key.toUtf8()};
}
