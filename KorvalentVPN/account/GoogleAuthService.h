#pragma once

#include "platform/google/GoogleSignIn.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// Sign-in with a Google account, started by the profile screen's Google button: the account's
// user id and e-mail go to the service, which answers with our own tokens. Each tap runs the
// whole road again; the one state kept is the sign-in's address while it waits for the
// browser, and whether it is to be opened by hand (no browser could be started, or the user
// says none opened: the profile shows it with a copy button until that sign-in ends). Main
// thread only.
class GoogleAuthService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The sign-in address that no browser could be started for (or that the user says no
    // browser opened), while the sign-in waits for the user to open it in a browser by hand;
    // empty otherwise.
    Q_PROPERTY(QString manualAddress READ manualAddress NOTIFY manualAddressChanged)
    // The address of the sign-in that waits for the browser, whether or not a browser command
    // could be started for it; empty otherwise. A command that started may still have opened
    // nothing, so the profile offers it all the while.
    Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY signInAddressChanged)
public:
    static GoogleAuthService& shared();
    static GoogleAuthService* create(QQmlEngine*, QJSEngine*);

    // Logs "registrationstart", configures the sign-in with the app's OAuth client id and
    // starts it in the browser; returns at once. The outcome arrives in didSignIn.
    Q_INVOKABLE void signIn();

    QString manualAddress() const { return m_manualAddress; }
    QString signInAddress() const { return m_signInAddress; }
    // Puts manualAddress on the clipboard and says so.
    Q_INVOKABLE void copyManualAddress();
    // The user says that the browser did not open: the waiting sign-in's address is to be
    // opened by hand, as when no browser could be started, and is copied.
    Q_INVOKABLE void offerAddressByHand();

    // An error is printed on one line and ends it; a result without user id or profile is
    // dropped; otherwise the service is asked to sign the account in (an absent e-mail is sent
    // as the empty text).
    static void didSignIn(const std::optional<GoogleSignInResult>& result, const std::optional<GoogleSignInError>& error);

Q_SIGNALS:
    void manualAddressChanged();
    void signInAddressChanged();

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    GoogleAuthService();
    void setManualAddress(const QString& address);
    void setSignInAddress(const QString& address);

    QString m_manualAddress;
    QString m_signInAddress;
    // Counts the sign-ins started: a completion of an earlier one must not clear the address
    // of the one under way.
    quint64 m_attempt = 0;
    // While a sign-in waits: a sign-in by another way ends it.
    QMetaObject::Connection m_otherSignIn;
};
