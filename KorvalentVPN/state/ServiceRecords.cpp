/*
 * Decodes the service's records from JSON with a chained JsonFields reader. Each fromJson starts
 * from an empty record and passes every key with the field it fills. It then returns the record
 * only when the reader reports ok; otherwise it returns an empty optional, or a null pointer for
 * the two update types handed out as shared pointers. Offers and page data are filled through the
 * reader's list call. MessageDTO alone also writes itself back to JSON.
 */
#include "state/ServiceRecords.h"

#include "state/JsonDecoding.h"

std::optional<SystemDataDTO> SystemDataDTO::fromJson(const QJsonValue& value)
{
    SystemDataDTO r;
    JsonFields f(value);
    f.boolean("appleModeration", r.appleModeration)
        .text("bannerRedirect", r.bannerRedirect)
        .text("mainAd", r.mainAd)
        .text("selectProtocolWarn", r.selectProtocolWarn);
    if (!f.ok())
        return std::nullopt;
    return r;
}

std::optional<InfoScreenDTO> InfoScreenDTO::fromJson(const QJsonValue& value)
{
    InfoScreenDTO r;
    JsonFields f(value);
    f.text("content", r.content)
        .text("createdAt", r.createdAt)
        .boolean("forAnonymousUsers", r.forAnonymousUsers)
        .boolean("forBaseUsers", r.forBaseUsers)
        .text("id", r.id);
    if (!f.ok())
        return std::nullopt;
    return r;
}

std::shared_ptr<AppUpdateOffer> AppUpdateOffer::fromJson(const QJsonValue& value)
{
    auto r = std::make_shared<AppUpdateOffer>();
    JsonFields f(value);
    f.text("id", r->id).text("title", r->title).text("text", r->text);
    if (!f.ok())
        return nullptr;
    return r;
}

std::shared_ptr<AppUpdateDTO> AppUpdateDTO::fromJson(const QJsonValue& value)
{
    auto r = std::make_shared<AppUpdateDTO>();
    JsonFields f(value);
    f.text("id", r->id)
        .text("version", r->version)
        .text("title", r->title)
        .text("description", r->description)
        .list("offers", r->offers);
    if (!f.ok())
        return nullptr;
    return r;
}

std::optional<MessageDTO> MessageDTO::fromJson(const QJsonValue& value)
{
    MessageDTO r;
    // Made before decoding, so decoding the same JSON twice yields two distinct identifiers, and a
    // round trip through toJson and fromJson always changes it.
    r.identifier = QUuid::createUuid();
    JsonFields f(value);
    f.text("id", r.id)
        .text("message", r.message)
        .text("createdAt", r.createdAt)
        .text("state", r.state)
        .boolean("fromAssistant", r.fromAssistant)
        .boolean("viewedByUser", r.viewedByUser);
    if (!f.ok())
        return std::nullopt;
    return r;
}

QJsonObject MessageDTO::toJson() const
{
    QJsonObject o;
    // Each key is written only when its optional holds a value, so an absent field stays absent
    // rather than becoming null.
    if (id)
        o.insert(QLatin1String("id"), *id);
    if (message)
        o.insert(QLatin1String("message"), *message);
    if (createdAt)
        o.insert(QLatin1String("createdAt"), *createdAt);
    if (state)
        o.insert(QLatin1String("state"), *state);
    // This tests presence, not the value: a fromAssistant holding false is still written, as
    // false.
    if (fromAssistant)
        o.insert(QLatin1String("fromAssistant"), *fromAssistant);
    if (viewedByUser)
        o.insert(QLatin1String("viewedByUser"), *viewedByUser);
    return o;
}

std::optional<AssistantPage> AssistantPage::fromJson(const QJsonValue& value)
{
    AssistantPage r;
    JsonFields f(value);
    // The three counters are read into qint64 fields; a page whose reader is not ok is dropped
    // whole, messages included.
    f.list("data", r.data).integer("page", r.page).integer("pageCount", r.pageCount).integer("totalElements", r.totalElements);
    if (!f.ok())
        return std::nullopt;
    return r;
}
