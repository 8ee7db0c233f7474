#pragma once

// Records of service-wide settings, information screens, the required update and the
// support chat. Decoding follows JsonFields (JsonDecoding.h).

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

struct SystemDataDTO {
    std::optional<bool> appleModeration;
    std::optional<QString> bannerRedirect;
    std::optional<QString> mainAd;
    std::optional<QString> selectProtocolWarn;

    static std::optional<SystemDataDTO> fromJson(const QJsonValue& value);
};

struct InfoScreenDTO {
    std::optional<QString> content;
    std::optional<QString> createdAt;
    std::optional<bool> forAnonymousUsers;
    std::optional<bool> forBaseUsers;
    std::optional<QString> id;

    static std::optional<InfoScreenDTO> fromJson(const QJsonValue& value);
};

// One row of a required update; shared with the update screen.
struct AppUpdateOffer {
    std::optional<QString> id;
    std::optional<QString> title;
    std::optional<QString> text;

    static std::shared_ptr<AppUpdateOffer> fromJson(const QJsonValue& value);
};

// A required update named by the service; shared between the state and the update screen.
struct AppUpdateDTO {
    std::optional<QString> id;
    std::optional<QString> version;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QList<std::shared_ptr<AppUpdateOffer>>> offers;

    static std::shared_ptr<AppUpdateDTO> fromJson(const QJsonValue& value);
};

struct MessageDTO {
    // Identity of the message's row; made afresh at every decoding, never in JSON.
    QUuid identifier;
    std::optional<QString> id;
    std::optional<QString> message;
    std::optional<QString> createdAt;
    std::optional<QString> state;
    std::optional<bool> fromAssistant;
    std::optional<bool> viewedByUser;

    static std::optional<MessageDTO> fromJson(const QJsonValue& value);
    // The six coded fields in order, absent ones left out; the identifier is never written.
    QJsonObject toJson() const;
};

struct AssistantPage {
    std::optional<QList<MessageDTO>> data;
    std::optional<qint64> page;
    std::optional<qint64> pageCount;
    std::optional<qint64> totalElements;

    static std::optional<AssistantPage> fromJson(const QJsonValue& value);
};
