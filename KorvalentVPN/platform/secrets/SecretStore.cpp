#include "platform/secrets/SecretStore.h"

#include "platform/PlatformModule.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <mutex>

Q_LOGGING_CATEGORY(lcSecretStore, "korvalent.secrets", QtInfoMsg)

namespace {
std::unique_ptr<SecretStore>& sharedSlot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

// The Secret Service of the session. Its module (libsecret and GLib's stack, see
// PlatformModule.h, 2.5 MB in memory) is loaded by the first call that finds the service on
// the session bus, running or startable; until then every call answers as the module itself
// would, unavailable, and nothing is loaded. The question is asked again at every call, so a
// keyring that starts after the program is found.
// A module that cannot be loaded leaves the store unavailable for the rest of the run, so
// the callers fall back exactly as they do when the service does not answer.
class SystemSecretStore : public SecretStore
{
public:
    bool mayBlock() const override { return true; }
    bool isAvailable() override
    {
        SecretStore* s = store();
        return s && s->isAvailable();
    }
    Result read(const QString& key) override
    {
        SecretStore* s = store();
        return s ? s->read(key) : Result{};
    }
    bool save(const QString& key, const QByteArray& secret, const QString& label) override
    {
        SecretStore* s = store();
        return s && s->save(key, secret, label);
    }
    bool remove(const QString& key) override
    {
        SecretStore* s = store();
        return s && s->remove(key);
    }
    Result persistentReference(const QString& key) override
    {
        SecretStore* s = store();
        return s ? s->persistentReference(key) : Result{};
    }

private:
    // The first call may come from the thread that reads the access token at start while
    // the interface thread asks for another item: the module is loaded once.
    SecretStore* store()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_store || m_unloadable || !serviceOnTheBus())
            return m_store.get();
        QString why;
        using Factory = SecretStore* (*)();
        const auto make = reinterpret_cast<Factory>(
            PlatformModule::resolve(QStringLiteral("korvalent_libsecret"), "korvalent_libsecret_store", &why));
        if (!make) {
            m_unloadable = true;
            qCWarning(lcSecretStore).noquote() << "The Secret Service support cannot be loaded:" << why;
            return nullptr;
        }
        m_store.reset(make());
        return m_store.get();
    }

    // Whether the session bus has the Secret Service's name, owned or activatable: without it
    // libsecret's first call fails with "not provided by any .service files". Asked over the
    // bus connection the tray icon already holds.
    static bool serviceOnTheBus()
    {
        if (!sessionBusConfigured())
            return false;
        const QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
        if (!names)
            return false;
        const QString service = QStringLiteral("org.freedesktop.secrets");
        if (names->isServiceRegistered(service).value())
            return true;
        const QDBusReply<QStringList> activatable = names->activatableServiceNames();
        return activatable.isValid() && activatable.value().contains(service);
    }

    std::mutex m_mutex;
    std::unique_ptr<SecretStore> m_store;
    bool m_unloadable = false;
};
}

SecretStore& SecretStore::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<SystemSecretStore>();
    return *slot;
}

bool SecretStore::sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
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
