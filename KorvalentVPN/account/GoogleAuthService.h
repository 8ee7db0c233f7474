#pragma once

#include "platform/google/GoogleSignIn.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// Sign-in with a Google account, started by the profile screen's Google button: the account's
// user id and e-mail go to the service, which answers with our own tokens. Holds no state;
// each tap runs the whole road again. Main thread only.
class GoogleAuthService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static GoogleAuthService& shared();
    static GoogleAuthService* create(QQmlEngine*, QJSEngine*);

    // Logs "registrationstart", configures the sign-in with the app's OAuth client id and
    // starts it in the browser; returns at once. The outcome arrives in didSignIn.
    Q_INVOKABLE void signIn();

    // An error is printed on one line and ends it; a result without user id or profile is
    // dropped; otherwise the service is asked to sign the account in (an absent e-mail is sent
    // as the empty text).
    static void didSignIn(const std::optional<GoogleSignInResult>& result, const std::optional<GoogleSignInError>& error);

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    GoogleAuthService() = default;
};
