#include "platform/secrets/LibsecretStore.h"

#include <QLoggingCategory>

// glib's headers name a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

// Failures are logged at debug level only (enable with QT_LOGGING_RULES): the one line a user
// sees about a missing store comes from whoever decides what to do without it. Only error
// messages of the service are logged, never a key's value.
Q_LOGGING_CATEGORY(lcSecrets, "korvalent.secrets", QtInfoMsg)

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "com.quilmex.Korvalent.Secret";
        x.flags = SECRET_SCHEMA_NONE; // items carry and match the schema name
        x.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x; // the zeroed next entry ends the list
    }();
    return &s;
}

void logFailure(const char* what, const GError* error)
{
    qCDebug(lcSecrets).noquote() << what << "failed:" << (error ? error->message : "no answer");
}

// The session bus, told not to end the process when the bus goes away (GIO's default for the
// shared connection): the client must outlive a restarted session bus.
GDBusConnection* sessionBus(GError** error)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error);
    if (bus)
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// The Secret Service proxy; nullptr when there is no bus to reach it on.
SecretService* service(SecretServiceFlags flags)
{
    if (!SecretStore::sessionBusConfigured())
        return nullptr;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = sessionBus(&error);
    if (!bus) {
        logFailure("session bus", error);
        return nullptr;
    }
    SecretService* svc = secret_service_get_sync(flags, nullptr, &error);
    if (!svc)
        logFailure("secret service", error);
    return svc;
}

GHashTable* attributesFor(const QString& key)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>("key"), g_strdup(key.toUtf8().constData()));
    return attributes;
}

// The first item of this application under `key`, or nullptr with `failed` telling a failed
// search from an empty one.
SecretItem* findItem(SecretService* svc, const QString& key, SecretSearchFlags flags, bool* failed)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = attributesFor(key);
    GList* items = secret_service_search_sync(svc, schema(), attributes, flags, nullptr, &error);
    *failed = error != nullptr;
    if (error) {
        logFailure("search", error);
        return nullptr;
    }
    if (!items)
        return nullptr;
    auto* first = static_cast<SecretItem*>(g_object_ref(items->data));
    g_list_free_full(items, g_object_unref);
    return first;
}

// What a search under this application's schema cannot see. GNOME Keyring matches an item's
// schema name only once its collection has been unlocked: the items of a keyring loaded
// locked from disk (the login keyring after an automatic login) are found by their other
// attributes alone. So the items of any program under `key` that are still locked are
// candidates that only unlocking can confirm or rule out.
enum class Hidden { None, Locked, Failed };

// The still locked items of any program under `key` (secrets not loaded), into *items when
// given, for the caller to free.
Hidden lockedCandidates(SecretService* svc, const QString& key, GList** items)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = attributesFor(key);
    GList* found = secret_service_search_sync(svc, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        logFailure("search by key", error);
        return Hidden::Failed;
    }
    GList* locked = nullptr;
    for (GList* i = found; i; i = i->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(i->data)))
            locked = g_list_prepend(locked, g_object_ref(i->data));
    }
    g_list_free_full(found, g_object_unref);
    const Hidden answer = locked ? Hidden::Locked : Hidden::None;
    if (items)
        *items = locked;
    else
        g_list_free_full(locked, g_object_unref);
    return answer;
}

// Unlocks the collections of the locked candidates under `key`, which opens the desktop's
// unlock prompt and waits for the user. True when none is left locked afterwards.
bool unlockCandidates(SecretService* svc, const QString& key, Hidden* found)
{
    GList* locked = nullptr;
    *found = lockedCandidates(svc, key, &locked);
    if (*found != Hidden::Locked)
        return *found == Hidden::None;
    g_autoptr(GError) error = nullptr;
    secret_service_unlock_sync(svc, locked, nullptr, nullptr, &error);
    g_list_free_full(locked, g_object_unref);
    if (error)
        logFailure("unlock", error);
    // A dismissed prompt is no error: whether the candidates are still locked tells.
    return lockedCandidates(svc, key, nullptr) == Hidden::None;
}

}

bool LibsecretStore::isAvailable()
{
    if (!SecretStore::sessionBusConfigured())
        return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = sessionBus(&error);
    if (!bus) {
        logFailure("session bus", error);
        return false;
    }
    // Peer.Ping is answered by every D-Bus peer and starts an activatable service; a name with
    // no owner and no activation file fails at once.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer",
        "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, probeTimeoutMs, nullptr, &error);
    if (!reply)
        logFailure("secret service ping", error);
    return reply != nullptr;
}

SecretStore::Result LibsecretStore::read(const QString& key)
{
    g_autoptr(SecretService) svc = service(SECRET_SERVICE_OPEN_SESSION);
    if (!svc)
        return {Status::Unavailable, {}};
    bool failed = false;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    g_autoptr(SecretItem) item = findItem(svc, key, flags, &failed);
    if (!item && !failed) {
        // The item may sit in a keyring loaded locked, unseen by the search: unlocking it is
        // what the user would do to have it read, and the search then sees it. A user who
        // cancels leaves it unread, not missing.
        Hidden found = Hidden::None;
        if (!unlockCandidates(svc, key, &found))
            return {Status::Unavailable, {}};
        if (found == Hidden::Locked)
            item = findItem(svc, key, flags, &failed);
    }
    if (failed)
        return {Status::Unavailable, {}};
    if (!item)
        return {Status::NotFound, {}};
    // The user may have refused to unlock the keyring: the item exists but cannot be read.
    if (secret_item_get_locked(item))
        return {Status::Unavailable, {}};
    g_autoptr(SecretValue) value = secret_item_get_secret(item);
    if (!value)
        return {Status::Unavailable, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    return {Status::Found, QByteArray(bytes, qsizetype(length))};
}

bool LibsecretStore::save(const QString& key, const QByteArray& secret, const QString& label)
{
    g_autoptr(SecretService) svc = service(SECRET_SERVICE_OPEN_SESSION);
    if (!svc)
        return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = attributesFor(key);
    g_autoptr(SecretValue) value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    // Stores with replacement: an item of the same schema and key in the collection is updated.
    const gboolean ok = secret_service_store_sync(svc, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                  label.toUtf8().constData(), value, nullptr, &error);
    if (!ok)
        logFailure("store", error);
    return ok;
}

bool LibsecretStore::remove(const QString& key)
{
    g_autoptr(SecretService) svc = service(SECRET_SERVICE_NONE);
    if (!svc)
        return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GHashTable) attributes = attributesFor(key);
    // False without an error means that nothing matched: the item is gone all the same.
    secret_service_clear_sync(svc, schema(), attributes, nullptr, &error);
    if (error) {
        logFailure("clear", error);
        return false;
    }
    // An item in a keyring loaded locked escapes the clear: it is not known gone. Asking the
    // user to unlock is left to a read, which happens off the interface thread.
    return lockedCandidates(svc, key, nullptr) == Hidden::None;
}

SecretStore::Result LibsecretStore::persistentReference(const QString& key)
{
    g_autoptr(SecretService) svc = service(SECRET_SERVICE_NONE);
    if (!svc)
        return {Status::Unavailable, {}};
    bool failed = false;
    // The path names the item whether or not its collection is unlocked: no prompt for it.
    g_autoptr(SecretItem) item = findItem(svc, key, SECRET_SEARCH_NONE, &failed);
    if (failed)
        return {Status::Unavailable, {}};
    if (!item) {
        // Without unlocking, an unseen locked candidate can be neither named nor ruled out.
        return {lockedCandidates(svc, key, nullptr) == Hidden::None ? Status::NotFound : Status::Unavailable, {}};
    }
    return {Status::Found, QByteArray(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)))};
}

// The module's entry (see PlatformModule.h).
extern "C" Q_DECL_EXPORT SecretStore* korvalent_libsecret_store()
{
    return new LibsecretStore;
}
