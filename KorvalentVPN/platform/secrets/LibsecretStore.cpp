#include "platform/secrets/LibsecretStore.h"

// Placeholder until the Secret Service backend lands: answers that no store is available.
bool LibsecretStore::isAvailable() { return false; }
SecretStore::Result LibsecretStore::read(const QString&) { return {Status::Unavailable, {}}; }
bool LibsecretStore::save(const QString&, const QByteArray&, const QString&) { return false; }
bool LibsecretStore::remove(const QString&) { return false; }
SecretStore::Result LibsecretStore::persistentReference(const QString&) { return {Status::Unavailable, {}}; }
