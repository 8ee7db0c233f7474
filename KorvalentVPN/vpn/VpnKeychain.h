#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The IKEv2 password as an item of the secret store (SecretStore::shared()), and the item's
// persistent reference, which the IKEv2 configuration holds instead of the password. One
// item per key; each save replaces it. Synchronous, on the caller's thread (the main thread).
class VpnKeychain
{
public:
    // How an item of a key is described to the store.
    struct Query {
        QString key;   // the account the item is found by
        QString label; // what a keyring manager shows
    };

    static Query query(const QString& key);

    // Replaces the item of key with value (its UTF-8 bytes). Reports nothing: a failed save
    // shows only as a missing reference afterwards.
    void save(const QString& value, const QString& key);
    // Removes the item of key, if any. Reports nothing.
    void deleteItem(const QString& key);
    // The persistent reference of the item of key; none, with two printed lines, when the
    // store has no such item or cannot be asked.
    std::optional<QByteArray> getPasswordReference(const QString& key);

    static inline const QString passwordKey = QStringLiteral("KEYCHAIN_PASSWORD_KEY");
};
