#pragma once

#include <QString>

// Where the access token persists: the secret store, never the plain settings file. Where no
// secret store answers, the token is kept in memory only and one line on standard error says
// that the sign-in will not survive a restart.
class AccessTokenStore
{
public:
    // The stored token, or the empty text when none is stored.
    static QString read();
    // Stores the token; the empty text removes it.
    static void write(const QString& token);

    // Tests: forget the in-memory fallback and the one-time warning.
    static void resetForTests();
};
