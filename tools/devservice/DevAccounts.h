#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The one account of the stand-in, the tokens it issued this run, the e-mail confirmations
// and the QR sign-ins under way. Tokens and one-time codes are random for each run.
class DevAccounts
{
public:
    DevAccounts();

    // --- the account ---
    QJsonObject userJson() const;
    QString userId() const { return m_userId; }
    // The account is closed: every token is revoked and a later sign-in opens a new account.
    void deleteAccount();

    // --- tokens ---
    struct Tokens {
        QString token;
        QString refreshToken;
    };
    // Signs the account in on a device; a non-empty e-mail becomes the account's e-mail.
    Tokens signIn(const QString& deviceId, const QString& email = QString());
    // The device of a valid "Authorization: Bearer <token>" header value; none otherwise.
    std::optional<QString> deviceOf(const QByteArray& authorization) const;
    // Revokes every token but those of the given device; returns how many went.
    int revokeOtherDevices(const QString& deviceId);
    int tokenCount() const { return int(m_tokens.size()); }

    // --- e-mail one-time code ---
    struct Verification {
        QString id;
        QString email;
        QString code;
        QString state; // "PENDING", "CONFIRMED", "EXPIRED"
        int wrongCodes = 0;
    };
    // A new confirmation with a code (the fixed code when one is given).
    Verification startVerification(const QString& email, const QString& fixedCode);
    // Checks a code: right moves the confirmation to "CONFIRMED"; too many wrong ones expire it.
    std::optional<Verification> submitCode(const QString& id, const QString& code);
    // A confirmed confirmation is used up by the sign-in; anything else gives none.
    std::optional<Verification> takeConfirmed(const QString& id);

    // --- QR sign-in ---
    struct QrSignIn {
        QString id;
        QString deviceId;
        QString deviceName;
        bool confirmed = false;
        bool delivered = false;
        Tokens tokens;
    };
    QString startQr(const QString& deviceId, const QString& deviceName);
    bool hasQr(const QString& id) const { return m_qr.contains(id); }
    // The newest QR sign-in not yet confirmed; the empty text when there is none.
    QString latestPendingQr() const;
    // Confirms a QR sign-in as another signed-in device would: tokens are issued for the
    // device that showed the code. Confirming twice gives the same tokens.
    std::optional<QrSignIn> confirmQr(const QString& id);
    void markQrDelivered(const QString& id);
    QList<QrSignIn> undeliveredConfirmedQr() const;

    static constexpr int kMaxWrongCodes = 5;

private:
    void newAccount();
    static QString randomToken();

    QString m_userId;
    QString m_email;
    QDateTime m_createdAt;
    struct Issued {
        QString deviceId;
    };
    QHash<QString, Issued> m_tokens;
    QHash<QString, Verification> m_verifications;
    QHash<QString, QrSignIn> m_qr;
    QList<QString> m_qrOrder;
};
