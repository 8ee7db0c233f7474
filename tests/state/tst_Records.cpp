/*
 * Checks the JSON decoding of the REST records and the encoding of the cached user and of chat
 * messages. decode_data builds rows from samples(), deriving for every record and every field the
 * empty, full, null, extra-key, top-level and wrong-type cases, then adds hand-written edge cases;
 * decode looks the record name up in decoders(), runs Json::decode through decodeOne or
 * decodeList, and compares the rendered result with the expected JSON. The remaining slots cover
 * 64-bit integers, user round trips, message identifiers, the Empty record, shared server objects
 * and tunnel type names.
 */
#include "state/AccountRecords.h"
#include "state/JsonDecoding.h"
#include "state/ServerRecords.h"
#include "state/ServiceRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

// The records of the REST interface under the one decoding rule: a wrong JSON type fails the
// record and every list or record holding it, null and missing keys leave a field empty,
// integers must be integral and fit 64 bits, extra keys are ignored, and only an object
// decodes into a record.
//
// Each decoded record is rendered as a JSON object of the fields that hold a value, so that a
// table row can state the expected record as JSON text.
namespace {

// Each overload writes a key only when the optional holds a value, so an unset field is absent
// from the rendered object rather than null; the expected rows rely on that.
void put(QJsonObject& o, const char* key, const std::optional<QString>& v) { if (v) o.insert(QLatin1String(key), *v); }
void put(QJsonObject& o, const char* key, const std::optional<bool>& v) { if (v) o.insert(QLatin1String(key), *v); }
void put(QJsonObject& o, const char* key, const std::optional<double>& v) { if (v) o.insert(QLatin1String(key), *v); }
void put(QJsonObject& o, const char* key, const std::optional<qint64>& v) { if (v) o.insert(QLatin1String(key), *v); }

// The user is rendered by its own encoder, so every decode row on it also exercises toJson; the
// MessageDTO render below does the same.
QJsonObject render(const UserDTO& r) { return r.toJson(); }
QJsonObject render(const SigninDTO& r)
{
    QJsonObject o;
    put(o, "refreshToken", r.refreshToken);
    put(o, "token", r.token);
    return o;
}
QJsonObject render(const EmailVerificationDTO& r)
{
    QJsonObject o;
    put(o, "email", r.email);
    put(o, "id", r.id);
    put(o, "state", r.state);
    return o;
}
QJsonObject render(const AuthQrStartResponse& r)
{
    QJsonObject o;
    put(o, "id", r.id);
    return o;
}
QJsonObject render(const CompaniesDTO& r)
{
    QJsonObject o;
    put(o, "id", r.id);
    put(o, "companyName", r.companyName);
    put(o, "expiredAt", r.expiredAt);
    put(o, "used", r.used);
    return o;
}
QJsonObject render(const UserTokenDTO& r)
{
    QJsonObject o;
    put(o, "id", r.id);
    put(o, "token", r.token);
    return o;
}
// A group also shows its kind (always) and its measured ping (when set), which are not coded.
QJsonObject render(const GroupServerPtr& r)
{
    QJsonObject o;
    put(o, "country", r->country);
    put(o, "countryCode", r->countryCode);
    put(o, "pingAddress", r->pingAddress);
    put(o, "connectedClientsNow", r->connectedClientsNow);
    // The rows expect premium for every decoded group, even when the input carries "type":"free".
    o.insert(QLatin1String("type"), r->type() == GroupServerDTO::ServerType::free ? "free" : "premium");
    put(o, "ping", r->ping());
    return o;
}
QJsonObject render(const ServerPtr& r)
{
    QJsonObject o;
    put(o, "address", r->address);
    // Read through the accessor, which holds the decoded "ping" value until setPing replaces it.
    put(o, "ping", r->ping());
    put(o, "certificateFile", r->certificateFile);
    put(o, "city", r->city);
    put(o, "country", r->country);
    put(o, "countryCode", r->countryCode);
    put(o, "enabled", r->enabled);
    put(o, "id", r->id);
    put(o, "lastUpdate", r->lastUpdate);
    put(o, "maxClients", r->maxClients);
    put(o, "nowClients", r->nowClients);
    put(o, "domain", r->domain);
    put(o, "state", r->state);
    put(o, "shadowSocksPassword", r->shadowSocksPassword);
    put(o, "shadowSocksPort", r->shadowSocksPort);
    put(o, "vmessPort", r->vmessPort);
    put(o, "vmessId", r->vmessId);
    put(o, "outlineLink", r->outlineLink);
    put(o, "openVpnProfile", r->openVpnProfile);
    put(o, "stillPassObfsPub", r->stillPassObfsPub);
    put(o, "stillPassObfsUid", r->stillPassObfsUid);
    put(o, "connectedClientsNow", r->connectedClientsNow);
    put(o, "stillPassv6PublicKey", r->stillPassv6PublicKey);
    put(o, "stillPassv6Port", r->stillPassv6Port);
    put(o, "stillPassv6ObfsUid", r->stillPassv6ObfsUid);
    put(o, "stillPassv6ObfsPubKey", r->stillPassv6ObfsPubKey);
    return o;
}
QJsonObject render(const SystemDataDTO& r)
{
    QJsonObject o;
    put(o, "appleModeration", r.appleModeration);
    put(o, "bannerRedirect", r.bannerRedirect);
    put(o, "mainAd", r.mainAd);
    put(o, "selectProtocolWarn", r.selectProtocolWarn);
    return o;
}
QJsonObject render(const InfoScreenDTO& r)
{
    QJsonObject o;
    put(o, "content", r.content);
    put(o, "createdAt", r.createdAt);
    put(o, "forAnonymousUsers", r.forAnonymousUsers);
    put(o, "forBaseUsers", r.forBaseUsers);
    put(o, "id", r.id);
    return o;
}
QJsonObject render(const std::shared_ptr<AppUpdateOffer>& r)
{
    QJsonObject o;
    put(o, "id", r->id);
    put(o, "title", r->title);
    put(o, "text", r->text);
    return o;
}
QJsonObject render(const std::shared_ptr<AppUpdateDTO>& r)
{
    QJsonObject o;
    put(o, "id", r->id);
    put(o, "version", r->version);
    put(o, "title", r->title);
    put(o, "description", r->description);
    // A missing or null offers list leaves no key, while an empty list renders as []; the rows
    // tell the two apart this way.
    if (r->offers) {
        QJsonArray offers;
        for (const auto& offer : *r->offers)
            offers.append(render(offer));
        o.insert(QLatin1String("offers"), offers);
    }
    return o;
}
QJsonObject render(const MessageDTO& r) { return r.toJson(); }
QJsonObject render(const AssistantPage& r)
{
    QJsonObject o;
    // As with offers, data appears only when the list is set, each message rendered through its
    // own toJson.
    if (r.data) {
        QJsonArray data;
        for (const MessageDTO& m : *r.data)
            data.append(render(m));
        o.insert(QLatin1String("data"), data);
    }
    put(o, "page", r.page);
    put(o, "pageCount", r.pageCount);
    put(o, "totalElements", r.totalElements);
    return o;
}

template <typename T>
std::optional<QJsonValue> decodeOne(const QByteArray& body)
{
    // Json::decode yields nothing on any failure; otherwise the record is rendered so that it can
    // be compared as JSON.
    const std::optional<T> decoded = Json::decode<T>(body);
    if (!decoded)
        return std::nullopt;
    return QJsonValue(render(*decoded));
}

template <typename T>
std::optional<QJsonValue> decodeList(const QByteArray& body)
{
    // The list decodes as a whole: the rows expect one bad element to fail the list, and an empty
    // array to give an empty list.
    const std::optional<QList<T>> decoded = Json::decode<QList<T>>(body);
    if (!decoded)
        return std::nullopt;
    QJsonArray array;
    for (const T& element : *decoded)
        array.append(render(element));
    return QJsonValue(array);
}

using DecodeFn = std::function<std::optional<QJsonValue>(const QByteArray&)>;

const QMap<QString, DecodeFn>& decoders()
{
    // Keys are the record names the table rows use; a bracketed name decodes a top-level array of
    // that record. The map is built once, on first use.
    static const QMap<QString, DecodeFn> map{
        {"UserDTO", decodeOne<UserDTO>},
        {"SigninDTO", decodeOne<SigninDTO>},
        {"EmailVerificationDTO", decodeOne<EmailVerificationDTO>},
        {"AuthQrStartResponse", decodeOne<AuthQrStartResponse>},
        {"CompaniesDTO", decodeOne<CompaniesDTO>},
        {"UserTokenDTO", decodeOne<UserTokenDTO>},
        {"GroupServerDTO", decodeOne<GroupServerPtr>},
        {"ServerDTO", decodeOne<ServerPtr>},
        {"SystemDataDTO", decodeOne<SystemDataDTO>},
        {"InfoScreenDTO", decodeOne<InfoScreenDTO>},
        {"AppUpdateDTO", decodeOne<std::shared_ptr<AppUpdateDTO>>},
        {"AppUpdateOffer", decodeOne<std::shared_ptr<AppUpdateOffer>>},
        {"MessageDTO", decodeOne<MessageDTO>},
        {"AssistantPage", decodeOne<AssistantPage>},
        {"[CompaniesDTO]", decodeList<CompaniesDTO>},
        {"[GroupServerDTO]", decodeList<GroupServerPtr>},
        {"[ServerDTO]", decodeList<ServerPtr>},
        {"[InfoScreenDTO]", decodeList<InfoScreenDTO>},
    };
    return map;
}

QJsonObject object(const char* json)
{
    // Text that does not parse gives a null document, whose object() is empty.
    return QJsonDocument::fromJson(json).object();
}

QByteArray text(const QJsonValue& value)
{
    // QJsonDocument holds only an object or an array, so the value is wrapped in a one-element
    // array, written compactly, and the outer brackets cut off: the string a becomes ["a"] and
    // then "a" with its quotes, and {"x":1} becomes [{"x":1}] and then {"x":1}.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// Every coded field of each record with a value of its own type: numbers of double fields
// are fractional and numbers of integer fields integral, so that the wrong-type rows below
// can be derived from the values.
struct RecordSample {
    // Matches a key of decoders().
    const char* name;
    QJsonObject full;
    QJsonObject base; // what {} decodes to
};

QList<RecordSample> samples()
{
    // The group's base, since even a group decoded from {} renders its kind.
    const QJsonObject premium{{"type", "premium"}};
    // Used as the MessageDTO sample and again as the first element of the AssistantPage sample's
    // data.
    const char* message =
        R"({"id":"m1","message":"Hello","createdAt":"2024-03-05T14:07:09.123","state":"NEW","fromAssistant":true,"viewedByUser":false})";
    // Double fields such as ping hold fractional numbers like 35.5, while ports and client counts
    // are integral; wrongTypeFor relies on that split.
    QJsonObject server = object(R"({"address":"198.51.100.7","ping":35.5,"certificateFile":"cert","city":"Riga",
        "country":"Latvia","countryCode":"LV","enabled":true,"id":"s1","lastUpdate":"2024-01-01",
        "maxClients":5000,"nowClients":12,"domain":"lv1.example.net","state":"ACTIVE",
        "shadowSocksPassword":"pw","shadowSocksPort":8388,"vmessPort":10086,"vmessId":"vm",
        "outlineLink":"ss:x","openVpnProfile":"lv1","stillPassObfsPub":"op","stillPassObfsUid":"ou",
        "connectedClientsNow":1999,"stillPassv6PublicKey":"pk","stillPassv6Port":443,
        "stillPassv6ObfsUid":"u6","stillPassv6ObfsPubKey":"p6"})");
    // connectedClientsNow is the group's only number; ping and type are absent because the group
    // rows show they are not decoded.
    QJsonObject group = object(R"({"country":"Latvia","countryCode":"LV","pingAddress":"198.51.100.1","connectedClientsNow":12})");
    // The update and page samples each end their list with an empty object, so the full rows also
    // check that an element without fields decodes; the negative discount covers a signed integer.
    return {
        {"UserDTO",
         object(R"({"balance":12.75,"createdAt":"2024-01-02T03:04:05.678","email":"a@b.example","id":"u1",
             "promocode":"abc12","promocodeGiveBall":40,"personalPromocodeOwnerBallEarn":7,"personalPromocodeDiscount":-15,
             "primaryReferral":true})"),
         {}},
        {"SigninDTO", object(R"({"refreshToken":"r","token":"t"})"), {}},
        {"EmailVerificationDTO", object(R"({"email":"a@b.example","id":"v1","state":"SENT"})"), {}},
        {"AuthQrStartResponse", object(R"({"id":"q1"})"), {}},
        {"CompaniesDTO", object(R"({"id":"c1","companyName":"Acme","expiredAt":"2025-01-01","used":false})"), {}},
        {"UserTokenDTO", object(R"({"id":"u1","token":"t"})"), {}},
        {"GroupServerDTO", group, premium},
        {"ServerDTO", server, {}},
        {"SystemDataDTO", object(R"({"appleModeration":true,"bannerRedirect":"b","mainAd":"m","selectProtocolWarn":"w"})"), {}},
        {"InfoScreenDTO", object(R"({"content":"c","createdAt":"d","forAnonymousUsers":true,"forBaseUsers":false,"id":"i"})"), {}},
        {"AppUpdateOffer", object(R"({"id":"o1","title":"Faster","text":"Much faster"})"), {}},
        {"AppUpdateDTO", object(R"({"id":"a1","version":"2.0","title":"t","description":"d","offers":[{"id":"o1","title":"Faster"},{}]})"), {}},
        {"MessageDTO", object(message), {}},
        {"AssistantPage", object(QByteArray(R"({"data":[)") + message + R"(,{}],"page":0,"pageCount":3,"totalElements":21})"), {}},
    };
}

// What the fully filled record renders as (the group adds its kind).
QJsonObject renderedFull(const RecordSample& s)
{
    // Base keys are laid over the full object; only the group's base is non-empty and adds
    // "type":"premium", so for every other record the result equals full.
    QJsonObject o = s.full;
    for (auto it = s.base.begin(); it != s.base.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// A value of another JSON type than the sample's.
QJsonValue wrongTypeFor(const QJsonValue& v)
{
    // Picks a type the field must reject: a string gets the number 1, a bool the text "true", an
    // array {}. For numbers the choice follows the sample: an integral one such as maxClients 5000
    // gets 12.5, which an integer field refuses, while a fractional one such as ping 35.5 gets the
    // text "1", because a double field would accept any number.
    switch (v.type()) {
    case QJsonValue::String: return 1;
    case QJsonValue::Bool: return QStringLiteral("true");
    case QJsonValue::Double: return v.toDouble() == std::trunc(v.toDouble()) ? QJsonValue(12.5) : QJsonValue("1");
    case QJsonValue::Array: return QJsonObject{};
    default: return QJsonValue();
    }
}

}

class tst_Records : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected"); // the rendered record; empty: decoding fails

        // The rule, row for row on every record and every field.
        for (const RecordSample& s : samples()) {
            const QByteArray base = QJsonDocument(s.base).toJson(QJsonDocument::Compact);
            const QByteArray full = QJsonDocument(renderedFull(s)).toJson(QJsonDocument::Compact);
            // Null on every coded key must decode exactly like {}, since null leaves a field
            // empty.
            QJsonObject nulls;
            for (auto it = s.full.begin(); it != s.full.end(); ++it)
                nulls.insert(it.key(), QJsonValue::Null);
            // Unknown keys with nested and null values must leave the result identical to the full
            // record.
            QJsonObject extra = s.full;
            extra.insert("unknownKey", QJsonObject{{"deep", QJsonArray{1, "x"}}});
            extra.insert("anotherOne", QJsonValue::Null);

            // Eight fixed rows per record; the last four require an object at the top level, and
            // "{}" in quotes is a JSON string, not an object.
            QTest::addRow("%s: {}", s.name) << s.name << QByteArray("{}") << base;
            QTest::addRow("%s: every field", s.name) << s.name << text(s.full) << full;
            QTest::addRow("%s: every field null", s.name) << s.name << text(nulls) << base;
            QTest::addRow("%s: extra keys ignored", s.name) << s.name << text(extra) << full;
            QTest::addRow("%s: array at top level", s.name) << s.name << QByteArray("[]") << QByteArray();
            QTest::addRow("%s: text at top level", s.name) << s.name << QByteArray("\"{}\"") << QByteArray();
            QTest::addRow("%s: null at top level", s.name) << s.name << QByteArray("null") << QByteArray();
            QTest::addRow("%s: number at top level", s.name) << s.name << QByteArray("12") << QByteArray();
            // Two rows per coded field: UserDTO's nine fields add 18 rows to its eight fixed ones.
            for (auto it = s.full.begin(); it != s.full.end(); ++it) {
                QJsonObject wrong = s.full;
                // insert replaces the value already under that key.
                wrong.insert(it.key(), wrongTypeFor(it.value()));
                QTest::addRow("%s: %s of another type", s.name, qPrintable(it.key())) << s.name << text(wrong) << QByteArray();
                // Keys are matched exactly: another spelling is an unknown key.
                QJsonObject upper = s.full;
                upper.remove(it.key());
                // For example id becomes ID, an unknown key, so the record lacks that field and
                // the expected text is the full rendering without it.
                upper.insert(it.key().toUpper(), it.value());
                QJsonObject expected = renderedFull(s);
                expected.remove(it.key());
                QTest::addRow("%s: %s in capitals is unknown", s.name, qPrintable(it.key()))
                    << s.name << text(upper) << text(expected);
            }
        }

        // Account records.
        QTest::newRow("balance 12 reads as 12.0") << "UserDTO" << QByteArray(R"({"balance":12})") << QByteArray(R"({"balance":12.0})");
        // A double field takes an integral number but rejects text and booleans.
        QTest::newRow("balance as text") << "UserDTO" << QByteArray(R"({"balance":"12"})") << QByteArray();
        QTest::newRow("balance true") << "UserDTO" << QByteArray(R"({"balance":true})") << QByteArray();
        // Integer fields take any number with a whole value: 12.0 reads as 12 and 1e2 as 100.
        QTest::newRow("integer 12.0 accepted") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":12.0})") << QByteArray(R"({"promocodeGiveBall":12})");
        QTest::newRow("integer 1e2 accepted") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":1e2})") << QByteArray(R"({"promocodeGiveBall":100})");
        QTest::newRow("integer 12.5") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":12.5})") << QByteArray();
        // A value beyond the 64-bit range in either direction fails rather than being clamped.
        QTest::newRow("integer 1e30") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":1e30})") << QByteArray();
        QTest::newRow("integer -1e30") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":-1e30})") << QByteArray();
        // 2^63 is one past the largest qint64, 9223372036854775807.
        QTest::newRow("integer 2^63") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":9223372036854775808})") << QByteArray();
        QTest::newRow("integer as text") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":"40"})") << QByteArray();
        // A null integer only leaves its field empty; id is still decoded.
        QTest::newRow("integer null") << "UserDTO" << QByteArray(R"({"promocodeGiveBall":null,"id":"u"})") << QByteArray(R"({"id":"u"})");
        // -0 is whole and renders as 0.
        QTest::newRow("integer -0") << "UserDTO" << QByteArray(R"({"personalPromocodeDiscount":-0})") << QByteArray(R"({"personalPromocodeDiscount":0})");
        // Text is neither trimmed nor case-folded, and digits inside a string field stay text.
        QTest::newRow("text kept exactly") << "UserDTO" << QByteArray(R"({"email":"  A@B.example ","promocode":"12"})")
                                           << QByteArray(R"({"email":"  A@B.example ","promocode":"12"})");
        QTest::newRow("primary referrer false kept") << "UserDTO" << QByteArray(R"({"primaryReferral":false})") << QByteArray(R"({"primaryReferral":false})");
        QTest::newRow("primary referrer as text") << "UserDTO" << QByteArray(R"({"primaryReferral":"true"})") << QByteArray();
        // A wrong type in the last field fails the record even though the earlier fields decoded.
        QTest::newRow("a failure after good fields") << "UserDTO" << QByteArray(R"({"id":"u","email":"e","personalPromocodeDiscount":"5"})") << QByteArray();
        QTest::newRow("sign-in with only token") << "SigninDTO" << QByteArray(R"({"token":"t"})") << QByteArray(R"({"token":"t"})");
        // A bool field does not accept 1.
        QTest::newRow("used 1") << "CompaniesDTO" << QByteArray(R"({"used":1})") << QByteArray();
        QTest::newRow("companies list") << "[CompaniesDTO]" << QByteArray(R"([{"id":"a"},{"used":false},{}])")
                                        << QByteArray(R"([{"id":"a"},{"used":false},{}])");
        QTest::newRow("companies list with used 1") << "[CompaniesDTO]" << QByteArray(R"([{"id":"a"},{"used":1}])") << QByteArray();
        // null is not an object, so that element, and with it the whole list, fails.
        QTest::newRow("companies list with a non-object") << "[CompaniesDTO]" << QByteArray(R"([{"id":"a"},null])") << QByteArray();
        QTest::newRow("companies empty list") << "[CompaniesDTO]" << QByteArray("[]") << QByteArray("[]");
        // A list decoder requires a top-level array.
        QTest::newRow("companies list as object") << "[CompaniesDTO]" << QByteArray("{}") << QByteArray();

        // Server records.
        QTest::newRow("group ping and type ignored") << "GroupServerDTO" << QByteArray(R"({"ping":12,"type":"free"})")
                                                     << QByteArray(R"({"type":"premium"})");
        // Because ping and type are not decoded, values of the wrong type under those keys are
        // ignored as well, unlike a wrong type on a decoded field.
        QTest::newRow("group ping of another type ignored") << "GroupServerDTO" << QByteArray(R"({"ping":"fast","type":7})")
                                                            << QByteArray(R"({"type":"premium"})");
        QTest::newRow("group clients null") << "GroupServerDTO" << QByteArray(R"({"connectedClientsNow":null})") << QByteArray(R"({"type":"premium"})");
        // connectedClientsNow is decoded, so text there fails the group and, in the next row, the
        // whole list.
        QTest::newRow("group clients as text") << "GroupServerDTO" << QByteArray(R"({"connectedClientsNow":"12"})") << QByteArray();
        QTest::newRow("group list with clients as text") << "[GroupServerDTO]"
                                                         << QByteArray(R"([{"country":"A"},{"connectedClientsNow":"12"}])") << QByteArray();
        QTest::newRow("group list") << "[GroupServerDTO]" << QByteArray(R"([{"country":"A"},{"country":"B","ping":3}])")
                                    << QByteArray(R"([{"country":"A","type":"premium"},{"country":"B","type":"premium"}])");
        // Unlike the group's, the server's ping is decoded from JSON.
        QTest::newRow("server ping 35 reads as 35.0") << "ServerDTO" << QByteArray(R"({"ping":35})") << QByteArray(R"({"ping":35.0})");
        QTest::newRow("server ping as text") << "ServerDTO" << QByteArray(R"({"ping":"35"})") << QByteArray();
        QTest::newRow("server enabled 1") << "ServerDTO" << QByteArray(R"({"enabled":1})") << QByteArray();
        QTest::newRow("server enabled true") << "ServerDTO" << QByteArray(R"({"enabled":true})") << QByteArray(R"({"enabled":true})");
        // 443.5 fails the port while 443.0 is whole and reads as 443; in a list one bad port fails
        // every server.
        QTest::newRow("server port 443.5") << "ServerDTO" << QByteArray(R"({"stillPassv6Port":443.5})") << QByteArray();
        QTest::newRow("server port 443.0") << "ServerDTO" << QByteArray(R"({"stillPassv6Port":443.0})") << QByteArray(R"({"stillPassv6Port":443})");
        QTest::newRow("server list with a bad port") << "[ServerDTO]" << QByteArray(R"([{},{"stillPassv6Port":443.5}])") << QByteArray();

        // Service records.
        QTest::newRow("moderation false") << "SystemDataDTO" << QByteArray(R"({"appleModeration":false})") << QByteArray(R"({"appleModeration":false})");
        QTest::newRow("moderation as text") << "SystemDataDTO" << QByteArray(R"({"appleModeration":"true"})") << QByteArray();
        QTest::newRow("info screens") << "[InfoScreenDTO]" << QByteArray(R"([{"id":"1"},{}])") << QByteArray(R"([{"id":"1"},{}])");
        // Null offers leaves the list unset, so no key is rendered; compare the empty list on the
        // next row.
        QTest::newRow("update offers null") << "AppUpdateDTO" << QByteArray(R"({"version":"2","offers":null})") << QByteArray(R"({"version":"2"})");
        QTest::newRow("update offers empty") << "AppUpdateDTO" << QByteArray(R"({"offers":[]})") << QByteArray(R"({"offers":[]})");
        // The first offer is fine and the second has a number for text; one bad nested record
        // fails the update.
        QTest::newRow("update with a bad offer") << "AppUpdateDTO" << QByteArray(R"({"version":"2","offers":[{"title":"a"},{"text":5}]})") << QByteArray();
        QTest::newRow("update offer not an object") << "AppUpdateDTO" << QByteArray(R"({"offers":["a"]})") << QByteArray();
        QTest::newRow("message fromAssistant as text") << "MessageDTO" << QByteArray(R"({"fromAssistant":"true"})") << QByteArray();
        QTest::newRow("page with a bad message") << "AssistantPage"
                                                 << QByteArray(R"({"data":[{"message":"a"},{"fromAssistant":"yes"}],"page":0})") << QByteArray();
        QTest::newRow("page data null") << "AssistantPage" << QByteArray(R"({"data":null,"page":1})") << QByteArray(R"({"page":1})");
        QTest::newRow("page data as object") << "AssistantPage" << QByteArray(R"({"data":{}})") << QByteArray();
        // pageCount is an integer field, so 2.5 fails the page.
        QTest::newRow("page count 2.5") << "AssistantPage" << QByteArray(R"({"pageCount":2.5})") << QByteArray();
    }
    void decode()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        // A misspelled record name fails here instead of reaching the call of an empty
        // std::function, which would throw.
        QVERIFY2(decoders().contains(record), qPrintable(record));
        const std::optional<QJsonValue> decoded = decoders().value(record)(json);
        if (expected.isEmpty()) {
            // An empty expected value means decoding must fail; if it succeeded anyway, the
            // rendered value goes into the failure message.
            QVERIFY2(!decoded, decoded ? text(*decoded).constData() : "");
            return;
        }
        QVERIFY(decoded);
        // The expected text is parsed into a value, so key order and spacing do not matter; a
        // parse failure gives null, which never equals a rendered object or array.
        const QJsonValue want = Json::parse(expected).value_or(QJsonValue());
        QVERIFY2(*decoded == want, (text(*decoded) + " != " + expected).constData());
    }

    void integersKeepAll64Bits_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<qint64>("expected");
        // 2^53 + 1 = 9007199254740993 is the first integer a double cannot hold, lying between the
        // doubles ...992 and ...994, so a decode through double would lose its last bit.
        QTest::newRow("max") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << QByteArray("-9223372036854775808") << std::numeric_limits<qint64>::min();
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
    }
    void integersKeepAll64Bits()
    {
        QFETCH(QByteArray, number);
        QFETCH(qint64, expected);
        const auto user = Json::decode<UserDTO>("{\"promocodeGiveBall\":" + number + "}");
        QVERIFY(user);
        QCOMPARE(user->promocodeGiveBall, std::optional<qint64>(expected));
        // And they survive the cached user's encoding.
        const auto again = Json::decode<UserDTO>(QJsonDocument(user->toJson()).toJson());
        QVERIFY(again);
        QCOMPARE(again->promocodeGiveBall, std::optional<qint64>(expected));
    }

    void userRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("id and email") << QByteArray(R"({"id":"u1","email":"a@b.example"})");
        QTest::newRow("every field") << QByteArray(R"({"balance":-3.7,"createdAt":"2024","email":"é@b.example","id":"Ü1",
            "promocode":"abc","promocodeGiveBall":9223372036854775807,"personalPromocodeOwnerBallEarn":0,"personalPromocodeDiscount":-9223372036854775808})");
        QTest::newRow("tiny and huge balances") << QByteArray(R"({"balance":1e-300})");
        QTest::newRow("huge balance") << QByteArray(R"({"balance":1.7976931348623157e308})");
        QTest::newRow("whole balance") << QByteArray(R"({"balance":40})");
    }
    void userRoundTrip()
    {
        QFETCH(QByteArray, json);
        const auto user = Json::decode<UserDTO>(json);
        QVERIFY(user);
        // Every row has a finite balance, from 1e-300 up to the largest double, so each is
        // encodable.
        QVERIFY(user->encodable());
        const QByteArray encoded = QJsonDocument(user->toJson()).toJson(QJsonDocument::Compact);
        const auto again = Json::decode<UserDTO>(encoded);
        QVERIFY(again);
        // Equal records show every field survived, including the non-ASCII text and both 64-bit
        // extremes.
        QCOMPARE(*again, *user);
        // Fields without a value are left out, never written as null.
        QVERIFY2(!encoded.contains("null"), encoded.constData());
    }

    void userEncodesOnlyFieldsWithAValue()
    {
        UserDTO user;
        QCOMPARE(user.toJson(), QJsonObject());
        user.id = QStringLiteral("u1");
        user.email = QStringLiteral("a@b.example");
        // QJsonObject keys come back sorted, hence email before id.
        QCOMPARE(user.toJson().keys(), (QStringList{"email", "id"}));
        QCOMPARE(user.toJson().value("id"), QJsonValue("u1"));

        // Keys the record does not name are dropped on the way in and never written back.
        const auto decoded = Json::decode<UserDTO>(R"({"id":"u1","referralLevel":2,"extra":{"a":1}})");
        QVERIFY(decoded);
        QCOMPARE(decoded->toJson().keys(), QStringList{"id"});
    }

    void userWithoutAFiniteBalanceIsNotEncodable()
    {
        UserDTO user;
        user.id = QStringLiteral("u1");
        // JSON has no representation for infinities or NaN, so such a balance makes the user
        // unencodable and fills in an error message.
        for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
            user.balance = bad;
            QString error;
            QVERIFY(!user.encodable(&error));
            QVERIFY(!error.isEmpty());
        }
        // Zero is finite and encodes.
        user.balance = 0.0;
        QVERIFY(user.encodable());
    }

    void messageIdentifierIsFreshAtEveryDecoding()
    {
        const QByteArray json = R"({"id":"m1","message":"Hello","fromAssistant":false})";
        const auto a = Json::decode<MessageDTO>(json);
        const auto b = Json::decode<MessageDTO>(json);
        QVERIFY(a && b);
        // The test expects identifier to be a QUuid made at decoding rather than read from the
        // JSON id, so two decodings of the same text differ.
        QVERIFY(!a->identifier.isNull());
        QVERIFY(!b->identifier.isNull());
        QVERIFY(a->identifier != b->identifier);
        // identifier is not encoded, so both encodings still match.
        QCOMPARE(a->toJson(), b->toJson());

        const auto empty = Json::decode<MessageDTO>("{}");
        QVERIFY(empty);
        // Even a message decoded from {} gets one.
        QVERIFY(!empty->identifier.isNull());

        // The messages of a page each get their own.
        const auto page = Json::decode<AssistantPage>(R"({"data":[{},{}]})");
        QVERIFY(page && page->data && page->data->size() == 2);
        QVERIFY(page->data->at(0).identifier != page->data->at(1).identifier);
    }

    void messageEncoding()
    {
        MessageDTO message;
        message.identifier = QUuid::createUuid();
        message.message = QStringLiteral("Hi");
        message.createdAt = QStringLiteral("05.03");
        message.fromAssistant = false;
        message.viewedByUser = true;
        const QJsonObject json = message.toJson();
        // The keys show identifier is never written and the unset id and state are omitted, while
        // false is kept as a value.
        QCOMPARE(json.keys(), (QStringList{"createdAt", "fromAssistant", "message", "viewedByUser"}));
        QCOMPARE(json.value("fromAssistant"), QJsonValue(false));

        message.id = QStringLiteral("m1");
        message.state = QStringLiteral("NEW");
        const auto decoded = Json::decode<MessageDTO>(QJsonDocument(message.toJson()).toJson());
        QVERIFY(decoded);
        QCOMPARE(decoded->toJson(), message.toJson());
        // Decoding the encoded message creates a new identifier rather than restoring the old one.
        QVERIFY(decoded->identifier != message.identifier);
        // A default message has no field set, so it encodes to {}.
        QCOMPARE(MessageDTO().toJson(), QJsonObject());
    }

    void emptyAcceptsAnyJson_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        // Empty accepts any single well-formed JSON value, with blanks around it allowed; no body,
        // text that is not JSON, or more than one value fails.
        QTest::newRow("{}") << QByteArray("{}") << true;
        QTest::newRow("object with members") << QByteArray(R"({"a":[1,{"b":null}]})") << true;
        QTest::newRow("[]") << QByteArray("[]") << true;
        QTest::newRow("null") << QByteArray("null") << true;
        QTest::newRow("quoted string") << QByteArray("\"str\"") << true;
        QTest::newRow("number") << QByteArray("12.5") << true;
        QTest::newRow("false") << QByteArray("false") << true;
        QTest::newRow("surrounding blanks") << QByteArray(" \n{} \n") << true;
        QTest::newRow("zero-length body") << QByteArray("") << false;
        QTest::newRow("blanks only") << QByteArray(" \n") << false;
        QTest::newRow("plain text") << QByteArray("OK") << false;
        QTest::newRow("unquoted word") << QByteArray("str") << false;
        QTest::newRow("cut off") << QByteArray("{\"a\":") << false;
        QTest::newRow("two values") << QByteArray("{} {}") << false;
        QTest::newRow("two values with a comma") << QByteArray("1,2") << false;
        QTest::newRow("trailing comma") << QByteArray("1,") << false;
        QTest::newRow("closing bracket smuggled") << QByteArray("1],[2") << false;
    }
    void emptyAcceptsAnyJson()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        QCOMPARE(Json::decode<Empty>(body).has_value(), decodes);
    }

    void decodedGroupsAndServersAreNewSharedObjects()
    {
        const auto groups = Json::decode<QList<GroupServerPtr>>(R"([{"country":"A"},{"country":"A"}])");
        QVERIFY(groups && groups->size() == 2);
        // Two identical JSON elements still give two distinct objects, compared by pointer.
        QVERIFY(groups->at(0) != groups->at(1));
        // A decoded group is premium and has no ping until one is set.
        QCOMPARE(groups->at(0)->type(), GroupServerDTO::ServerType::premium);
        QVERIFY(!groups->at(0)->ping());

        const auto server = Json::decode<ServerPtr>(R"({"ping":35})");
        QVERIFY(server && *server);
        QCOMPARE((*server)->ping(), std::optional<double>(35.0));
        // The next probe's result replaces the decoded value and is seen by every holder.
        const ServerPtr holder = *server;
        (*server)->setPing(12.0);
        QCOMPARE(holder->ping(), std::optional<double>(12.0));
    }

    void tunnelTypeFromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        // Holds the enumerator as an int so that one column can also express the rejected case.
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("StillPass") << "StillPass" << int(TunnelType::stillpass);
        QTest::newRow("OpenVPN") << "OpenVPN" << int(TunnelType::openvpn);
        QTest::newRow("IKEv2") << "IKEv2" << int(TunnelType::ikev2);
        // Each accepted name in another case, or with a blank or newline around it, is rejected:
        // matching is exact.
        for (const char* raw : {"StillPass", "OpenVPN", "IKEv2"}) {
            const QString r = QString::fromLatin1(raw);
            QTest::addRow("%s lower case", raw) << r.toLower() << -1;
            QTest::addRow("%s upper case", raw) << r.toUpper() << -1;
            QTest::addRow("%s blank before", raw) << (QLatin1Char(' ') + r) << -1;
            QTest::addRow("%s blank after", raw) << (r + QLatin1Char(' ')) << -1;
            QTest::addRow("%s new line after", raw) << (r + QLatin1Char('\n')) << -1;
        }
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("case name") << "stillpass" << -1;
        QTest::newRow("display name") << "Gamma" << -1;
    }
    void tunnelTypeFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const std::optional<TunnelType> type = TunnelTypes::fromRawValue(raw);
        if (expected < 0) {
            QVERIFY(!type);
        } else {
            QVERIFY(type);
            QCOMPARE(int(*type), expected);
            // rawValue returns exactly the accepted text, so the two functions invert each other
            // on these names.
            QCOMPARE(TunnelTypes::rawValue(*type), raw);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Records)
#include "tst_Records.moc"
