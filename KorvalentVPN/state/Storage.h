#pragma once

#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QString>
#include <optional>

// A record kept as its JSON text (bytes) under one user-defaults key. The record type
// provides `static std::optional<T> fromJson(const QJsonValue&)` and `QJsonObject toJson()`
// and `bool encodable() const`.
template <typename T>
class Storage
{
public:
    explicit Storage(QString key)
        : key(std::move(key))
    {
    }

    // None when nothing is stored, when the value is not bytes, or when it does not decode.
    std::optional<T> load() const
    {
        const auto bytes = UserDefaults::standard().data(key);
        if (!bytes)
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
        if (doc.isNull())
            return std::nullopt;
        return T::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    }

    // Stores the record's JSON; a record that cannot be encoded is printed and not stored.
    void save(const T& record) const
    {
        QString error;
        if (!record.encodable(&error)) {
            ConsoleLog::print(QStringLiteral("Storage: cannot encode the record for %1: %2").arg(key, error));
            return;
        }
        UserDefaults::standard().setData(key, QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
    }

    void remove() const { UserDefaults::standard().remove(key); }

    const QString key;
};
