/*
 * Turns the account records of the JSON replies into structs. Each `fromJson` chains `JsonFields`
 * readers over the named keys and answers `nullopt` when `ok()` reports a failure. `UserDTO` can
 * also write itself back, emitting only the fields that hold a value. `encodable()` reports
 * whether that output is possible.
 */
#include "state/AccountRecords.h"

#include "state/JsonDecoding.h"

#include <cmath>

std::optional<UserDTO> UserDTO::fromJson(const QJsonValue& value)
{
    UserDTO r;
    JsonFields f(value);
    // Each reader returns the same `JsonFields`, so the calls chain and any failure is read once
    // afterwards through `ok()`.
    f.real("balance", r.balance)
        .text("createdAt", r.createdAt)
        .text("email", r.email)
        .text("id", r.id)
        .text("promocode", r.promocode)
        .integer("promocodeGiveBall", r.promocodeGiveBall)
        .integer("personalPromocodeOwnerBallEarn", r.personalPromocodeOwnerBallEarn)
        .integer("personalPromocodeDiscount", r.personalPromocodeDiscount)
        .boolean("primaryReferral", r.primaryReferral);
    // One bad field rejects the whole record rather than yielding a partly filled one.
    if (!f.ok())
        return std::nullopt;
    return r;
}

QJsonObject UserDTO::toJson() const
{
    QJsonObject o;
    // Each test is whether the optional holds a value, not whether the value is truthy. A balance
    // of 0, a `promocodeGiveBall` of 0 or a `primaryReferral` of false is still written, and only
    // absent fields are left out.
    if (balance)
        o.insert(QLatin1String("balance"), *balance);
    if (createdAt)
        o.insert(QLatin1String("createdAt"), *createdAt);
    if (email)
        o.insert(QLatin1String("email"), *email);
    if (id)
        o.insert(QLatin1String("id"), *id);
    if (promocode)
        o.insert(QLatin1String("promocode"), *promocode);
    if (promocodeGiveBall)
        o.insert(QLatin1String("promocodeGiveBall"), *promocodeGiveBall);
    if (personalPromocodeOwnerBallEarn)
        o.insert(QLatin1String("personalPromocodeOwnerBallEarn"), *personalPromocodeOwnerBallEarn);
    if (personalPromocodeDiscount)
        o.insert(QLatin1String("personalPromocodeDiscount"), *personalPromocodeDiscount);
    if (primaryReferral)
        o.insert(QLatin1String("primaryReferral"), *primaryReferral);
    return o;
}

// Same pattern as `UserDTO::fromJson`, over the two token strings of a sign-in reply.
std::optional<SigninDTO> SigninDTO::fromJson(const QJsonValue& value)
{
    SigninDTO r;
    JsonFields f(value);
    f.text("refreshToken", r.refreshToken).text("token", r.token);
    if (!f.ok())
        return std::nullopt;
    return r;
}

std::optional<EmailVerificationDTO> EmailVerificationDTO::fromJson(const QJsonValue& value)
{
    EmailVerificationDTO r;
    JsonFields f(value);
    f.text("email", r.email).text("id", r.id).text("state", r.state);
    if (!f.ok())
        return std::nullopt;
    return r;
}

std::optional<AuthQrStartResponse> AuthQrStartResponse::fromJson(const QJsonValue& value)
{
    AuthQrStartResponse r;
    JsonFields f(value);
    f.text("id", r.id);
    if (!f.ok())
        return std::nullopt;
    return r;
}

std::optional<CompaniesDTO> CompaniesDTO::fromJson(const QJsonValue& value)
{
    CompaniesDTO r;
    JsonFields f(value);
    // The four keys are read in order into one `CompaniesDTO`, with `used` as a boolean and the
    // others as text.
    f.text("id", r.id).text("companyName", r.companyName).text("expiredAt", r.expiredAt).boolean("used", r.used);
    if (!f.ok())
        return std::nullopt;
    return r;
}

std::optional<UserTokenDTO> UserTokenDTO::fromJson(const QJsonValue& value)
{
    UserTokenDTO r;
    JsonFields f(value);
    f.text("id", r.id).text("token", r.token);
    if (!f.ok())
        return std::nullopt;
    return r;
}

bool UserDTO::encodable(QString* error) const
{
    // JSON has no NaN or infinity, so a balance holding either makes the record unencodable.
    if (balance && !std::isfinite(*balance)) {
        // `error` is optional: the reason is written only when the caller passes somewhere to put
        // it.
        if (error)
            *error = QStringLiteral("balance is not a finite number");
        return false;
    }
    return true;
}
