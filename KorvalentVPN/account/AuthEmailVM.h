#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The e-mail sign-in sheet's state and actions: the address is sent for a one-time code,
// then the code is confirmed and the sign-in request stores the service's tokens (in
// ApiService). One per presented sheet; every presentation starts over at the e-mail step.
// The busy flag `load` keeps a second tap from sending a second request. Main thread only.
class AuthEmailVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(StepAuth step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool load READ load NOTIFY loadChanged)
public:
    enum class StepAuth { enterEmail, enterCode };
    Q_ENUM(StepAuth)

    explicit AuthEmailVM(QObject* parent = nullptr);

    // The characters an address may hold; everything else is dropped as it is typed or pasted.
    static inline const QString allowedCharacters =
        QStringLiteral("1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._-+$!~&=#[]@");
    // The whole text is one address: name, "@", domain, "." and 2 to 64 letters.
    static bool isValidEmail(const QString& text);
    // The text with only the allowed characters, in order, case kept.
    static QString filteredEmail(const QString& text);

    QString email() const { return m_email; }
    // Stores the text, then filters it (a second write only when the filter changed it).
    void setEmail(const QString& email);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString verificationId() const { return m_verificationId; }
    StepAuth step() const { return m_step; }
    bool load() const { return m_load; }

    // The e-mail step's button: an invalid address is told to the user; a valid one asks the
    // service for a code and moves on to the code step when a verification id comes back.
    Q_INVOKABLE void sendEmail();
    // The code step's button: confirms the code (without blanks around it), then signs in; the sheet closes 0.3 s after
    // a readable sign-in reply (also a refusal). A failed request leaves the step usable.
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void filterEmail(const QString& text);

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void stepChanged();
    void loadChanged();
    // The sheet closes.
    void dismissRequested();

private:
    void setLoad(bool load);

    QString m_email;
    QString m_code;
    QString m_verificationId;
    StepAuth m_step = StepAuth::enterEmail;
    bool m_load = false;
};
