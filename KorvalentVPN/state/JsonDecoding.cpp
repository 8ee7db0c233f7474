#include "state/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

std::optional<QJsonValue> JsonFields::present(const char* key) const
{
    if (!m_ok)
        return std::nullopt;
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

JsonFields& JsonFields::text(const char* key, std::optional<QString>& out)
{
    if (const auto value = present(key)) {
        if (value->isString())
            out = value->toString();
        else
            m_ok = false;
    }
    return *this;
}

JsonFields& JsonFields::boolean(const char* key, std::optional<bool>& out)
{
    if (const auto value = present(key)) {
        if (value->isBool())
            out = value->toBool();
        else
            m_ok = false;
    }
    return *this;
}

JsonFields& JsonFields::real(const char* key, std::optional<double>& out)
{
    if (const auto value = present(key)) {
        if (value->isDouble())
            out = value->toDouble();
        else
            m_ok = false;
    }
    return *this;
}

JsonFields& JsonFields::integer(const char* key, std::optional<qint64>& out)
{
    if (const auto value = present(key)) {
        if (!value->isDouble()) {
            m_ok = false;
            return *this;
        }
        // Integers that fit qint64 are kept exactly by the parser; other numbers arrive as a
        // double and are accepted only when integral and inside the 64-bit range.
        const QVariant variant = value->toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            out = variant.toLongLong();
            return *this;
        }
        const double d = value->toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            out = qint64(d);
        else
            m_ok = false;
    }
    return *this;
}

std::optional<QJsonValue> Json::parse(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    // The document parser wants an object or array at the top; wrapping the body in an array
    // lets a bare string, number, true, false or null through, and still fails on anything
    // that is not exactly one JSON value.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}
