#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Where the access token persists: the secret store, never the plain settings file. Where no
// secret store answers, the token is kept in memory only and one line on standard error says
// that the sign-in will not survive a restart. A store that fails to remove or replace the
// token twice in a row leaves it marked stale (a flag in the settings file): no later start
// restores it, and it is removed once the store answers again.
class AccessTokenStore
{
public:
    // The settings key of the stale mark.
    static inline const QString staleKey = QStringLiteral("stale_sign_in");

    // The stored token, or the empty text when none is stored (also when the store cannot
    // be read). Waits for the store: not for the interface thread of the application.
    static QString read();
    // The same without waiting: a store that may block (a keyring asking the user to unlock
    // it) is read on a thread of its own; `done` runs on the main thread afterwards, unless
    // context is gone by then. Any other store answers before this returns. Main thread.
    static void restore(QObject* context, std::function<void(const QString& token)> done);
    // Whether the store is known to hold exactly this token (the empty text: no token), from
    // the last read or write (a store that may block is not asked again). A store that could
    // not be read holds nothing known, so a write is never skipped because of it.
    static bool holds(const QString& token);
    // Stores the token; the empty text removes it.
    static void write(const QString& token);

    // Tests: forget the in-memory fallback and the one-time warning.
    static void resetForTests();
};
