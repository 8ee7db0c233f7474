#pragma once

// Records in which the service answers about the account and about signing in.
// Decoding follows JsonFields (JsonDecoding.h).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

struct UserDTO {
    std::optional<double> balance;
    std::optional<QString> createdAt;
    std::optional<QString> email;
    std::optional<QString> id;
    std::optional<QString> promocode;
    std::optional<qint64> promocodeGiveBall;
    std::optional<qint64> personalPromocodeOwnerBallEarn;
    std::optional<qint64> personalPromocodeDiscount;
    // True for users who may ask for their points to be paid out.
    std::optional<bool> primaryReferral;

    static std::optional<UserDTO> fromJson(const QJsonValue& value);
    // One member per field that holds a value; empty fields are left out, never null.
    QJsonObject toJson() const;
    // JSON has no text for a non-finite number: such a balance cannot be encoded.
    bool encodable(QString* error = nullptr) const;

    bool operator==(const UserDTO&) const = default;
};

struct SigninDTO {
    std::optional<QString> refreshToken;
    std::optional<QString> token;

    static std::optional<SigninDTO> fromJson(const QJsonValue& value);
};

struct EmailVerificationDTO {
    std::optional<QString> email;
    std::optional<QString> id;
    std::optional<QString> state;

    static std::optional<EmailVerificationDTO> fromJson(const QJsonValue& value);
};

struct AuthQrStartResponse {
    std::optional<QString> id;

    static std::optional<AuthQrStartResponse> fromJson(const QJsonValue& value);
};

struct CompaniesDTO {
    std::optional<QString> id;
    std::optional<QString> companyName;
    std::optional<QString> expiredAt;
    std::optional<bool> used;

    static std::optional<CompaniesDTO> fromJson(const QJsonValue& value);
};

struct UserTokenDTO {
    std::optional<QString> id;
    std::optional<QString> token;

    static std::optional<UserTokenDTO> fromJson(const QJsonValue& value);
};

// The record of a reply whose body is ignored: any well-formed JSON value decodes into it.
struct Empty {
    static std::optional<Empty> fromJson(const QJsonValue&) { return Empty{}; }
};
