/*
 * Decodes a JWT string into header and body JSON objects and answers typed reads of its claims.
 * The constructor splits the token into three parts, base64url-decodes and JSON-parses the first
 * two, and keeps the third as text. Any failure throws a JWTDecodeError whose what() holds only
 * the redacted sentence. The numeric claim reads share parseDouble, parseInteger and storedInteger
 * to keep 64-bit whole numbers exact, and the registered-claim accessors all go through claimNamed
 * on the body.
 */
#include "account/DecodedJWT.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <locale.h> // newlocale
#include <stdlib.h> // strtod_l

namespace {
// 2^63: the first double beyond the signed 64-bit range.
constexpr double kTwoTo63 = 9223372036854775808.0;
// The widest span of milliseconds a date is given for: 10^8 days either side of 1970.
constexpr double kMaxDateMs = 8.64e15;

// Gives the value of one standard base64 character (A is 0 through / is 63), or -1 for anything
// else, which base64URLDecode skips.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The whole number a JSON number holds when the reader kept it as a 64-bit integer.
std::optional<qint64> storedInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    // The variant's type separates a number kept as a 64-bit integer from one kept as a double;
    // only the first can hold integers beyond 2^53 exactly.
    const QVariant variant = v.toVariant();
    if (variant.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return variant.toLongLong();
}

std::optional<double> parseDouble(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // A leading blank is refused here because strtod_l would skip it: " 1.5" gives nothing, while
    // "1.5" gives 1.5.
    switch (bytes.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        return std::nullopt;
    default:
        break;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double d = strtod_l(bytes.constData(), &end, cLocale);
    // An embedded NUL ends the parse early and so counts as a trailing character.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return d;
}

std::optional<qint64> parseInteger(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    qsizetype digitsFrom = 0;
    // A '+' is removed because from_chars does not accept it, while '-' stays and only the
    // characters after it must be digits. So "+42" reads 42, and "-" or "" give nothing.
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
    } else if (bytes.startsWith('-')) {
        digitsFrom = 1;
    }
    if (bytes.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < bytes.size(); ++i) {
        if (bytes.at(i) < '0' || bytes.at(i) > '9')
            return std::nullopt;
    }
    qint64 value = 0;
    const char* end = bytes.constData() + bytes.size();
    // The digits were already checked, so failing here means out of range: "9223372036854775808"
    // fails, while "-9223372036854775808" reads.
    const auto [ptr, error] = std::from_chars(bytes.constData(), end, value, 10);
    if (error != std::errc() || ptr != end)
        return std::nullopt; // beyond 64 bits
    return value;
}

QJsonObject decodeTokenSegment(const QString& segment)
{
    const auto bytes = base64URLDecode(segment);
    if (!bytes)
        throw JWTDecodeError::invalidBase64URL(segment);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // A segment that is valid JSON but not an object, such as an array, also counts as invalid
    // JSON.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JWTDecodeError::invalidJSON(segment);
    return document.object();
}
}

// --- JWTDecodeError ---

JWTDecodeError::JWTDecodeError(Kind kind, const QString& value, int count)
    : m_kind(kind)
    , m_value(value)
    , m_count(count)
    , m_what(redactedDescription().toUtf8())
{
}

JWTDecodeError JWTDecodeError::invalidBase64URL(const QString& segment)
{
    return JWTDecodeError(Kind::invalidBase64URL, segment, 0);
}

JWTDecodeError JWTDecodeError::invalidJSON(const QString& segment)
{
    return JWTDecodeError(Kind::invalidJSON, segment, 0);
}

JWTDecodeError JWTDecodeError::invalidPartCount(const QString& token, int count)
{
    return JWTDecodeError(Kind::invalidPartCount, token, count);
}

QString JWTDecodeError::describe(const QString& value) const
{
    switch (m_kind) {
    case Kind::invalidBase64URL:
        return QStringLiteral("Failed to decode Base64URL value ") + value + QLatin1Char('.');
    case Kind::invalidJSON:
        return QStringLiteral("Failed to parse JSON from Base64URL value ") + value + QLatin1Char('.');
    case Kind::invalidPartCount:
        return QStringLiteral("The JWT ") + value + QStringLiteral(" has ") + QString::number(m_count)
            + QStringLiteral(" parts when it should have 3 parts.");
    }
    return {};
}

QString JWTDecodeError::localizedDescription() const
{
    return describe(m_value);
}

QString JWTDecodeError::redactedDescription() const
{
    return describe(QStringLiteral("[hidden]"));
}

// --- Claim ---

std::optional<QString> Claim::stringValue() const
{
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

std::optional<QStringList> Claim::arrayValue() const
{
    if (!value)
        return std::nullopt;
    // A single string becomes a one-element list, since "aud" may hold either form; an array with
    // any non-string item gives nothing.
    if (value->isString())
        return QStringList{value->toString()};
    if (!value->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value->toArray()) {
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

std::optional<bool> Claim::booleanValue() const
{
    if (!value || !value->isBool())
        return std::nullopt;
    return value->toBool();
}

std::optional<double> Claim::doubleValue() const
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return parseDouble(value->toString());
    if (!value->isDouble())
        return std::nullopt;
    // A stored 64-bit integer passes only if exact. 2^53+1 rounds to 2^53 and the round trip
    // differs, so it gives nothing. INT64_MAX rounds to 2^63, which is tested first because the
    // cast back cannot hold it.
    if (const auto whole = storedInteger(*value)) {
        const double d = double(*whole);
        // Rounded up to 2^63, or to a neighbour: not exact.
        if (d >= kTwoTo63 || qint64(d) != *whole)
            return std::nullopt;
        return d;
    }
    return value->toDouble();
}

std::optional<qint64> Claim::integerValue() const
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return parseInteger(value->toString());
    // A number doubleValue accepts is truncated: 3.9 gives 3 and -3.9 gives -3. The negated range
    // test also rejects NaN, since every comparison with NaN is false.
    if (const auto d = doubleValue()) {
        const double truncated = std::trunc(*d);
        if (!(truncated >= -kTwoTo63 && truncated < kTwoTo63)) // also NaN
            return std::nullopt;
        return qint64(truncated);
    }
    // What is left is a whole number doubleValue refused as inexact, such as 2^53+1, which
    // storedInteger returns unchanged; null, objects and arrays give nothing there.
    if (value->isBool())
        return std::nullopt;
    return storedInteger(*value);
}

std::optional<QDateTime> Claim::dateValue() const
{
    const auto seconds = doubleValue();
    if (!seconds)
        return std::nullopt;
    // Seconds become whole milliseconds: 1700000000.25 gives 1700000000250. The negated limit test
    // also rejects NaN and infinities.
    const double ms = std::round(*seconds * 1000.0);
    if (!(std::fabs(ms) <= kMaxDateMs))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

// --- JWT ---

Claim JWT::claimNamed(const QString& name) const
{
    const auto it = body().constFind(name);
    if (it == body().constEnd())
        return Claim{};
    return Claim{it.value()};
}

std::optional<QDateTime> JWT::expiryDate() const { return claimNamed(QStringLiteral("exp")).dateValue(); }
std::optional<QString> JWT::issuerName() const { return claimNamed(QStringLiteral("iss")).stringValue(); }
std::optional<QString> JWT::subjectName() const { return claimNamed(QStringLiteral("sub")).stringValue(); }
std::optional<QStringList> JWT::audienceList() const { return claimNamed(QStringLiteral("aud")).arrayValue(); }
std::optional<QDateTime> JWT::issueDate() const { return claimNamed(QStringLiteral("iat")).dateValue(); }
std::optional<QDateTime> JWT::notBeforeDate() const { return claimNamed(QStringLiteral("nbf")).dateValue(); }
std::optional<QString> JWT::tokenId() const { return claimNamed(QStringLiteral("jti")).stringValue(); }

bool JWT::expired() const
{
    // Compared as seconds, so that an expiry beyond the dates QDateTime holds still counts.
    const auto seconds = claimNamed(QStringLiteral("exp")).doubleValue();
    if (!seconds)
        return false;
    // Now is taken in fractional seconds so the boundary is not rounded: an exp of 10.5 counts as
    // expired from 10500 ms on.
    return *seconds <= double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// --- DecodedJWT ---

DecodedJWT::DecodedJWT(const QString& token)
{
    // Empty parts are counted, so "h.b." is three parts with an empty signature, while "h.b" is
    // two and throws.
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        throw JWTDecodeError::invalidPartCount(token, int(parts.size()));
    m_header = decodeTokenSegment(parts.at(0));
    m_body = decodeTokenSegment(parts.at(1));
    m_signature = parts.at(2);
    m_string = token;
}

std::unique_ptr<JWT> decodeToken(const QString& token)
{
    return std::make_unique<DecodedJWT>(token);
}

std::optional<QByteArray> base64URLDecode(const QString& text)
{
    QByteArray s = text.toUtf8();
    s.replace('-', '+').replace('_', '/');
    // Pads with '=' to the next multiple of 4: 22 characters get 2, 23 get 1, and 24 get none.
    s.append((4 - s.size() % 4) % 4, '=');

    QByteArray out;
    out.reserve(s.size() / 4 * 3);
    quint32 group = 0;
    qsizetype data = 0;
    qsizetype padding = 0;
    for (const char c : std::as_const(s)) {
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = sextet(c);
        if (v < 0)
            continue;
        if (padding > 0)
            return std::nullopt;
        group = (group << 6) | quint32(v);
        if (++data % 4 == 0) {
            out.append(char(group >> 16)).append(char(group >> 8)).append(char(group));
            group = 0;
        }
    }
    // For example, 21 data characters get 3 '=' and pass the multiple-of-4 test, but fail here:
    // one leftover character cannot make a byte.
    if ((data + padding) % 4 != 0 || padding > 2)
        return std::nullopt;
    // A last group of 2 data characters holds 12 bits, whose top 8 form one byte; a group of 3
    // holds 18 bits, whose top 16 form two bytes. The low bits left over are dropped.
    switch (data % 4) {
    case 2:
        out.append(char(group >> 4));
        break;
    case 3:
        out.append(char(group >> 10)).append(char(group >> 2));
        break;
    default:
        break;
    }
    return out;
}
