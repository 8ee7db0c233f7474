#pragma once

#include "platform/google/GoogleSignIn.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// Sign-in with a Google account, started by the profile screen's Google button: the account's
// user id and e-mail go to the service, which answers with our own tokens. Each tap runs the
// whole road again; the one state kept is the address to open by hand when no browser could
// be started (the profile shows it with a copy button until that sign-in ends). Main thread
// only.
class GoogleAuthService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The sign-in address that no browser could be started for, while the sign-in waits for
    // the user to open it in a browser by hand; empty otherwise.
    Q_PROPERTY(QString manualAddress READ manualAddress NOTIFY manualAddressChanged)
public:
    static GoogleAuthService& shared();
    static GoogleAuthService* create(QQmlEngine*, QJSEngine*);

    // Logs "registrationstart", configures the sign-in with the app's OAuth client id and
    // starts it in the browser; returns at once. The outcome arrives in didSignIn.
    Q_INVOKABLE void signIn();

    QString manualAddress() const { return m_manualAddress; }
    // Puts manualAddress on the clipboard and says so.
    Q_INVOKABLE void copyManualAddress();

    // An error is printed on one line and ends it; a result without user id or profile is
    // dropped; otherwise the service is asked to sign the account in (an absent e-mail is sent
    // as the empty text).
    static void didSignIn(const std::optional<GoogleSignInResult>& result, const std::optional<GoogleSignInError>& error);

Q_SIGNALS:
    void manualAddressChanged();

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    GoogleAuthService();
    void setManualAddress(const QString& address);

    QString m_manualAddress;
    // Counts the sign-ins started: a completion of an earlier one must not clear the address
    // of the one under way.
    quint64 m_attempt = 0;
    // While a sign-in waits: a sign-in by another way ends it.
    QMetaObject::Connection m_otherSignIn;
};
