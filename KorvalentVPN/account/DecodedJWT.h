#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

// Reading JSON Web Tokens: the header and the claims are decoded from base64url JSON and read
// with typed accessors. Nothing is verified: the signature is kept as text, no claim is
// checked. Pure functions without shared state, safe on any thread; the only exception they
// throw is JWTDecodeError, whatever the input.

// Why a token could not be decoded. The message names the token or the segment, as the
// peers of this decoder expect; tokens are secrets, so anything printed or logged uses
// redactedDescription() instead.
class JWTDecodeError : public std::exception
{
public:
    enum class Kind { invalidBase64URL, invalidJSON, invalidPartCount };

    static JWTDecodeError invalidBase64URL(const QString& segment);
    static JWTDecodeError invalidJSON(const QString& segment);
    static JWTDecodeError invalidPartCount(const QString& token, int count);

    Kind kind() const { return m_kind; }
    // The segment (base64url and JSON errors) or the whole token (part count).
    const QString& value() const { return m_value; }
    int partCount() const { return m_count; }

    // "Failed to decode Base64URL value <segment>.", "Failed to parse JSON from Base64URL
    // value <segment>.", "The JWT <token> has <n> parts when it should have 3 parts."
    QString localizedDescription() const;
    QString debugDescription() const { return localizedDescription(); }
    // The same sentence with the token or segment replaced by "[hidden]".
    QString redactedDescription() const;
    // The redacted sentence, so that an escaped exception never shows a token.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    JWTDecodeError(Kind kind, const QString& value, int count);
    QString describe(const QString& value) const;

    Kind m_kind;
    QString m_value;
    int m_count = 0;
    QByteArray m_what;
};

// The value of one claim, absent when the token has no such claim, with typed reads that
// give nothing when the value does not have that type.
struct Claim {
    std::optional<QJsonValue> value;

    // A text.
    std::optional<QString> stringValue() const;
    // A list of texts; a single text gives a list of one.
    std::optional<QStringList> arrayValue() const;
    // A JSON true or false only (not 0 or 1).
    std::optional<bool> booleanValue() const;
    // A number exactly representable as a double, or a text that is wholly a floating-point
    // number in the C locale (no leading white space, no trailing characters).
    std::optional<double> doubleValue() const;
    // A text of an optional sign and decimal digits within 64 bits; else doubleValue()
    // truncated toward zero when that fits 64 bits; else a whole number that fits 64 bits
    // but no double. Anything else, also beyond 64 bits, is absent.
    std::optional<qint64> integerValue() const;
    // doubleValue() as seconds since 1970-01-01 00:00:00 UTC. Dates that QDateTime cannot
    // hold (beyond about 273,000 years either side, infinities, NaN) are absent.
    std::optional<QDateTime> dateValue() const;
};

// A decoded token and the registered claims read from its body.
class JWT
{
public:
    virtual ~JWT() = default;

    virtual const QJsonObject& header() const = 0;
    virtual const QJsonObject& body() const = 0;
    virtual std::optional<QString> signature() const = 0;
    virtual const QString& string() const = 0;

    std::optional<QDateTime> expiryDate() const;    // "exp"
    std::optional<QString> issuerName() const;      // "iss"
    std::optional<QString> subjectName() const;     // "sub"
    std::optional<QStringList> audienceList() const; // "aud"
    std::optional<QDateTime> issueDate() const;     // "iat"
    std::optional<QDateTime> notBeforeDate() const; // "nbf"
    std::optional<QString> tokenId() const;         // "jti"
    // "exp" is not later than now (equal counts as expired); false without "exp".
    bool expired() const;

    Claim claimNamed(const QString& name) const;
};

class DecodedJWT final : public JWT
{
public:
    // Three parts split on every "." (empty parts count), the first two base64url JSON
    // objects. Throws JWTDecodeError.
    explicit DecodedJWT(const QString& token);

    const QJsonObject& header() const override { return m_header; }
    const QJsonObject& body() const override { return m_body; }
    std::optional<QString> signature() const override { return m_signature; }
    const QString& string() const override { return m_string; }

private:
    QJsonObject m_header;
    QJsonObject m_body;
    QString m_signature;
    QString m_string;
};

// Throws JWTDecodeError.
std::unique_ptr<JWT> decodeToken(const QString& token);

// Base64url (with or without padding) to bytes: "-" and "_" read as "+" and "/", the UTF-8
// text is padded with "=" to a multiple of 4, and characters outside the base64 alphabet are
// skipped. None when what remains is not base64: a data character after "=", or the count of
// data and "=" characters not a multiple of 4 with at most two "=".
std::optional<QByteArray> base64URLDecode(const QString& text);
