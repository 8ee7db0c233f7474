#pragma once

#include "platform/secrets/SecretStore.h"

// Generic passwords in the Secret Service (GNOME Keyring, KWallet's bridge, ...) through
// libsecret, in the default collection, under a schema of this application with one
// attribute, the key.
class LibsecretStore : public SecretStore
{
public:
    bool isAvailable() override;
    Result read(const QString& key) override;
    bool save(const QString& key, const QByteArray& secret, const QString& label) override;
    bool remove(const QString& key) override;
    Result persistentReference(const QString& key) override;
};
