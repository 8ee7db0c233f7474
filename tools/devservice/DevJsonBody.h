#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reads the members of a JSON request body, keeping the first thing that is wrong so that
// the request can be answered 400 with it. A body that is not a JSON object is wrong as a whole.
class DevJsonBody
{
public:
    explicit DevJsonBody(const QByteArray& body);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // A string member that must be present and not empty.
    QString text(const char* key);
    // A string member that may be absent, null or empty.
    QString optionalText(const char* key);
    // A whole, non-negative number that must be present.
    qint64 count(const char* key);

private:
    void fail(const QString& why);

    QJsonObject m_object;
    QString m_error;
};
