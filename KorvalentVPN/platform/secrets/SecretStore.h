#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

// A store of generic passwords, each found by its key (the account attribute) within this
// application. The system store is the Secret Service (LibsecretStore, in a module loaded at
// first use); tests use InMemorySecretStore. Calls are synchronous. A store whose calls may
// wait for the user (mayBlock: a locked keyring opens its unlock prompt and waits for it) is
// read off the interface thread; its calls are safe from any thread, one at a time per call.
class SecretStore
{
public:
    enum class Status {
        Found,      // the value (or reference) is in the result
        NotFound,   // the store answered: there is no such item
        Unavailable // no store to ask, or it is locked or refused the call
    };
    struct Result {
        Status status = Status::Unavailable;
        QByteArray value;
    };

    virtual ~SecretStore() = default;

    // Whether a store answers at all.
    virtual bool isAvailable() = 0;
    // Whether a call may wait for the user, for as long as the user takes.
    virtual bool mayBlock() const { return false; }
    virtual Result read(const QString& key) = 0;
    // Replaces whatever is stored under key. `label` is what a keyring manager shows.
    virtual bool save(const QString& key, const QByteArray& secret, const QString& label) = 0;
    // True when the item is gone afterwards (also when there was none).
    virtual bool remove(const QString& key) = 0;
    // The item's persistent reference: bytes that name the stored item (for the Secret
    // Service, the item's object path).
    virtual Result persistentReference(const QString& key) = 0;

    // The store the application uses: the Secret Service unless a test set another. Making it
    // loads nothing; its first call that finds the Secret Service on the session bus loads
    // the Secret Service's module.
    static SecretStore& shared();
    static void setShared(std::unique_ptr<SecretStore> store);

    // Whether this session names a D-Bus session bus. Without one, GIO would try to autolaunch
    // a bus (dbus-launch under X11); a desktop program must not start one of its own for a
    // lookup, so the Secret Service is not asked at all.
    static bool sessionBusConfigured();
};

class InMemorySecretStore : public SecretStore
{
public:
    bool available = true;

    bool isAvailable() override { return available; }
    Result read(const QString& key) override;
    bool save(const QString& key, const QByteArray& secret, const QString& label) override;
    bool remove(const QString& key) override;
    Result persistentReference(const QString& key) override;

private:
    QHash<QString, QByteArray> m_items;
};
