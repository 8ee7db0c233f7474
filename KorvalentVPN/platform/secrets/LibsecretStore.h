#pragma once

#include "platform/secrets/SecretStore.h"

// Generic passwords in the Secret Service (GNOME Keyring, KWallet's bridge, ...) through
// libsecret, in the default collection, under a schema of this application
// ("com.quilmex.Korvalent.Secret") with one text attribute, "key".
//
// Every call is synchronous on the caller's (main) thread. Reading and saving may make the
// service ask the user to unlock the keyring; an item that stays locked, a refused or failed
// call and a missing service all read as Status::Unavailable (or false), never as a crash.
// A keyring loaded locked from disk (the login keyring after an automatic login) hides which
// program its items belong to: reading unlocks it when it holds an item under the key, and
// until it is unlocked such an item is neither removed nor named, so removal answers false and
// the reference Unavailable, never "gone" or NotFound.
// Without a configured D-Bus session bus nothing is attempted at all, so a session without
// one never starts a bus of its own. Secrets are never logged.
class LibsecretStore : public SecretStore
{
public:
    // Asks the session bus whether a Secret Service answers, waiting at most a few seconds.
    bool isAvailable() override;
    Result read(const QString& key) override;
    bool save(const QString& key, const QByteArray& secret, const QString& label) override;
    bool remove(const QString& key) override;
    // The item's D-Bus object path, e.g. "/org/freedesktop/secrets/collection/login/3".
    Result persistentReference(const QString& key) override;

    static constexpr int probeTimeoutMs = 5000;
};
