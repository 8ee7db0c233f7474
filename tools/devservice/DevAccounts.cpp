/*
 * Keeps the single account's identity, the bearer tokens issued to devices, the e-mail code
 * confirmations and the QR sign-ins, all in memory for the life of the object. Tokens are made
 * only in signIn; confirmQr calls it so a QR sign-in yields tokens for the device that showed the
 * code. deleteAccount drops every token before a fresh identity is generated. A confirmation
 * leaves PENDING only through submitCode and leaves the map only through takeConfirmed. QR
 * sign-ins sit in a hash for lookup plus a list of ids that keeps their creation order.
 */
#include "DevAccounts.h"

#include "DevCatalog.h"

#include <QRandomGenerator>
#include <QUuid>

namespace {
const QString kDefaultEmail = QStringLiteral("alex.morgan@mail.example");
const QByteArray kBearer = "Bearer ";

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
}

DevAccounts::DevAccounts()
{
    // userJson and userId read the identity, so it is created before the object is usable.
    newAccount();
}

void DevAccounts::newAccount()
{
    // Upper-case letters in the id: the client must lower-case it for its chat topic.
    m_userId = newId().toUpper();
    m_email = kDefaultEmail;
    // The creation time is 42 days before the moment newAccount runs, so it moves each time a new
    // account is opened.
    m_createdAt = QDateTime::currentDateTimeUtc().addDays(-42);
}

QJsonObject DevAccounts::userJson() const
{
    // Only createdAt, email and id vary; the balance and the promocode figures are the same for
    // every account.
    return {{QStringLiteral("balance"), 120.0},
            {QStringLiteral("createdAt"), DevCatalog::timestamp(m_createdAt)},
            {QStringLiteral("email"), m_email},
            {QStringLiteral("id"), m_userId},
            {QStringLiteral("promocode"), QStringLiteral("amorgan40")},
            {QStringLiteral("promocodeGiveBall"), 40},
            {QStringLiteral("personalPromocodeOwnerBallEarn"), 40},
            {QStringLiteral("personalPromocodeDiscount"), 15},
            {QStringLiteral("primaryReferral"), true}};
}

void DevAccounts::deleteAccount()
{
    // Tokens go first so no earlier bearer header resolves for the new identity; verifications and
    // QR sign-ins are left as they are.
    m_tokens.clear();
    newAccount();
}

QString DevAccounts::randomToken()
{
    // Eight 32-bit words are 32 random bytes; base64url without padding turns them into 43
    // characters that can go into a header or a URL unescaped.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

DevAccounts::Tokens DevAccounts::signIn(const QString& deviceId, const QString& email)
{
    if (!email.isEmpty())
        m_email = email;
    // Only the access token is recorded, so deviceOf accepts it and never the refresh token.
    Tokens tokens{randomToken(), randomToken()};
    m_tokens.insert(tokens.token, Issued{deviceId});
    return tokens;
}

std::optional<QString> DevAccounts::deviceOf(const QByteArray& authorization) const
{
    if (!authorization.startsWith(kBearer))
        return std::nullopt;
    // The prefix must be exactly "Bearer " in that case; everything after it is looked up
    // verbatim, so a trailing space or a different token gives none.
    const auto it = m_tokens.constFind(QString::fromLatin1(authorization.mid(kBearer.size())));
    if (it == m_tokens.cend())
        return std::nullopt;
    return it->deviceId;
}

int DevAccounts::revokeOtherDevices(const QString& deviceId)
{
    // A device that signed in several times keeps all its tokens; removeIf's count covers every
    // other device's token.
    return int(m_tokens.removeIf([&deviceId](QHash<QString, Issued>::iterator it) { return it.value().deviceId != deviceId; }));
}

DevAccounts::Verification DevAccounts::startVerification(const QString& email, const QString& fixedCode)
{
    Verification v;
    v.id = newId();
    v.email = email;
    // bounded(1000000) gives 0 to 999999, and rightJustified pads it, e.g. 4271 becomes "004271".
    v.code = fixedCode.isEmpty()
        ? QString::number(QRandomGenerator::system()->bounded(1000000)).rightJustified(6, QLatin1Char('0'))
        : fixedCode;
    v.state = QStringLiteral("PENDING");
    // Each call makes a new id, so starting twice for one e-mail leaves two independent
    // confirmations.
    m_verifications.insert(v.id, v);
    return v;
}

std::optional<DevAccounts::Verification> DevAccounts::submitCode(const QString& id, const QString& code)
{
    auto it = m_verifications.find(id);
    if (it == m_verifications.end())
        return std::nullopt;
    // Only a pending confirmation reacts to a code. With kMaxWrongCodes 5 the fifth wrong code
    // expires it, and after that even the right code returns the EXPIRED state unchanged.
    if (it->state == QLatin1String("PENDING")) {
        if (code == it->code) {
            it->state = QStringLiteral("CONFIRMED");
        } else if (++it->wrongCodes >= kMaxWrongCodes) {
            // A six-digit code must not be guessable by trying: the confirmation is spent.
            it->state = QStringLiteral("EXPIRED");
        }
    }
    return *it;
}

std::optional<DevAccounts::Verification> DevAccounts::takeConfirmed(const QString& id)
{
    const auto it = m_verifications.constFind(id);
    if (it == m_verifications.cend() || it->state != QLatin1String("CONFIRMED"))
        return std::nullopt;
    Verification v = *it;
    // Erasing makes the confirmation single use: a second call with the same id finds nothing.
    m_verifications.erase(it);
    return v;
}

QString DevAccounts::startQr(const QString& deviceId, const QString& deviceName)
{
    QrSignIn qr;
    qr.id = newId();
    qr.deviceId = deviceId;
    qr.deviceName = deviceName;
    m_qr.insert(qr.id, qr);
    // The hash has no order, so this list records creation order for the two queries below.
    m_qrOrder.append(qr.id);
    return qr.id;
}

QString DevAccounts::latestPendingQr() const
{
    // Walks from the newest id back, so the first unconfirmed one found is the latest.
    for (auto it = m_qrOrder.crbegin(); it != m_qrOrder.crend(); ++it) {
        if (!m_qr.value(*it).confirmed)
            return *it;
    }
    return QString();
}

std::optional<DevAccounts::QrSignIn> DevAccounts::confirmQr(const QString& id)
{
    auto it = m_qr.find(id);
    if (it == m_qr.end())
        return std::nullopt;
    if (!it->confirmed) {
        it->confirmed = true;
        // No e-mail is passed, so the account's e-mail stays; the tokens are stored in the entry
        // so a repeated confirm returns the same pair.
        it->tokens = signIn(it->deviceId);
    }
    return *it;
}

void DevAccounts::markQrDelivered(const QString& id)
{
    auto it = m_qr.find(id);
    // An unknown id is ignored.
    if (it != m_qr.end())
        it->delivered = true;
}

QList<DevAccounts::QrSignIn> DevAccounts::undeliveredConfirmedQr() const
{
    QList<QrSignIn> out;
    // Results come in creation order; delivered entries stay in the map and are only filtered out
    // here.
    for (const QString& id : m_qrOrder) {
        const QrSignIn qr = m_qr.value(id);
        if (qr.confirmed && !qr.delivered)
            out.append(qr);
    }
    return out;
}
