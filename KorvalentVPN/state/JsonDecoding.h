#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <type_traits>

// The one decoding rule of every record of the REST interface:
// - a record decodes from one JSON object; each field is read under a key equal to its name;
// - a missing key or JSON null leaves the field empty; keys the record does not name are ignored;
// - a value of another JSON type under a named key fails the whole record (text takes only a
//   string, a boolean only true/false, a double any number, an integer only an integral number
//   that fits 64 bits);
// - fields are read in declaration order and the first failure ends the decoding;
// - an array of records fails as a whole when one element fails, or when it holds more than
//   Json::maxListElements of them (no list of the service comes near; a reply that does
//   would only cost time and memory).
namespace Json {
inline constexpr qsizetype maxListElements = 10000;
}

class JsonFields
{
public:
    explicit JsonFields(const QJsonValue& value)
        : m_ok(value.isObject())
        , m_object(value.toObject())
    {
    }

    bool ok() const { return m_ok; }

    JsonFields& text(const char* key, std::optional<QString>& out);
    JsonFields& boolean(const char* key, std::optional<bool>& out);
    JsonFields& real(const char* key, std::optional<double>& out);
    JsonFields& integer(const char* key, std::optional<qint64>& out);

    template <typename Decoded>
    JsonFields& list(const char* key, std::optional<QList<Decoded>>& out);

private:
    // The value under key when the decoding may go on and the key holds something but null.
    std::optional<QJsonValue> present(const char* key) const;

    bool m_ok;
    QJsonObject m_object;
};

// Decoder<T>::decode(value) gives the decoded T or nothing. Records provide
// `static std::optional<T> fromJson(const QJsonValue&)`; shared records provide
// `static std::shared_ptr<T> fromJson(const QJsonValue&)` (null on failure).
template <typename T>
struct Decoder {
    static std::optional<T> decode(const QJsonValue& value) { return T::fromJson(value); }
};

template <typename T>
struct Decoder<std::shared_ptr<T>> {
    static std::optional<std::shared_ptr<T>> decode(const QJsonValue& value)
    {
        std::shared_ptr<T> record = T::fromJson(value);
        if (!record)
            return std::nullopt;
        return record;
    }
};

template <typename T>
struct Decoder<QList<T>> {
    static std::optional<QList<T>> decode(const QJsonValue& value)
    {
        if (!value.isArray())
            return std::nullopt;
        const QJsonArray array = value.toArray();
        if (array.size() > Json::maxListElements)
            return std::nullopt;
        QList<T> result;
        result.reserve(array.size());
        for (const QJsonValue& element : array) {
            std::optional<T> decoded = Decoder<T>::decode(element);
            if (!decoded)
                return std::nullopt;
            result.append(std::move(*decoded));
        }
        return result;
    }
};

template <typename Decoded>
JsonFields& JsonFields::list(const char* key, std::optional<QList<Decoded>>& out)
{
    const auto value = present(key);
    if (!value)
        return *this;
    auto decoded = Decoder<QList<Decoded>>::decode(*value);
    if (!decoded)
        m_ok = false;
    else
        out = std::move(*decoded);
    return *this;
}

namespace Json {
// Parses any well-formed JSON text (object, array, string, number, true, false or null) as
// one value. Empty bytes or anything else fails.
std::optional<QJsonValue> parse(const QByteArray& bytes);

// Decodes a whole body into T under the rule above.
template <typename T>
std::optional<T> decode(const QByteArray& bytes)
{
    const auto value = parse(bytes);
    if (!value)
        return std::nullopt;
    return Decoder<T>::decode(*value);
}
}
