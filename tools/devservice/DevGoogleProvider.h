#pragma once

#include "DevHttp.h"

#include <QDateTime>
#include <QHash>
#include <QString>

// The stand-in's play of the Google OAuth provider, for the app's sign-in in the browser: an
// authorize page that sends the browser straight back to the app's loopback address with a
// code (or with "access_denied" while denying is on), a token endpoint that gives the code
// only for the PKCE verifier it was bound to and answers with an unsigned ID token, and a
// userinfo endpoint. One made-up Google account signs in. Codes are single-use and expire.
class DevGoogleProvider
{
public:
    DevHttpReply authorize(const DevHttpCall& call);
    DevHttpReply token(const DevHttpCall& call, const QString& issuer);
    DevHttpReply userinfo(const DevHttpCall& call) const;

    void setDenying(bool deny) { m_denying = deny; }
    bool denying() const { return m_denying; }

    static inline const QString kSubject = QStringLiteral("104700000000000000001");
    static inline const QString kEmail = QStringLiteral("google.user@korvalent.test");
    static constexpr int kCodeLifetimeSeconds = 600;

private:
    struct Grant {
        QString clientId;
        QString redirectUri;
        QString challenge;
        QDateTime expires;
    };
    QHash<QString, Grant> m_grants;  // by code
    QHash<QString, QDateTime> m_accessTokens;
    bool m_denying = false;
};
