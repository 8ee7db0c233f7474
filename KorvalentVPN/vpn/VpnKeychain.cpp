/*
 * Builds one store query per key, with the account as the key itself and a label made from fixed
 * text and the key. The methods forward to SecretStore. save removes the old item before writing,
 * and the lookup either returns the persistent reference or prints two lines.
 */
#include "vpn/VpnKeychain.h"

#include "platform/ConsoleLog.h"
#include "platform/secrets/SecretStore.h"

namespace {
// The status codes by which the lookup's failure is printed, as the store's own error
// numbers: item not found, and store not available.
constexpr int itemNotFound = -25300;
constexpr int storeNotAvailable = -25291;
}

VpnKeychain::Query VpnKeychain::query(const QString& key)
{
    return {key, QStringLiteral("Korvalent VPN: %1").arg(key)};
}

void VpnKeychain::save(const QString& value, const QString& key)
{
    // The delete comes first so that the store keeps a single item per key.
    deleteItem(key);
    const Query q = query(key);
    SecretStore::shared().save(q.key, value.toUtf8(), q.label);
}

void VpnKeychain::deleteItem(const QString& key)
{
    SecretStore::shared().remove(query(key).key);
}

std::optional<QByteArray> VpnKeychain::getPasswordReference(const QString& key)
{
    const SecretStore::Result result = SecretStore::shared().persistentReference(query(key).key);
    if (result.status != SecretStore::Status::Found) {
        // Every status other than Found or NotFound is printed as the store not being available.
        const bool notFound = result.status == SecretStore::Status::NotFound;
        ConsoleLog::print(QStringLiteral("getPasswordReference result != errSecSuccess"));
        ConsoleLog::print(QStringLiteral("Error Domain=NSOSStatusErrorDomain Code=%1 \"%2\"")
                              .arg(notFound ? itemNotFound : storeNotAvailable)
                              .arg(notFound ? QStringLiteral("The specified item could not be found.")
                                            : QStringLiteral("The secret store is not available.")));
        return std::nullopt;
    }
    return result.value;
}
