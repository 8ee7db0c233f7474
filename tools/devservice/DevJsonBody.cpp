/*
 * Parses a request body once and lets a handler read members one by one, each read recording its
 * first failure through fail(), so the handler can check ok() once at the end.
 */
#include "DevJsonBody.h"

#include <QJsonDocument>
#include <QJsonValue>

DevJsonBody::DevJsonBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that is not an object leaves m_object empty, so every later read finds its member
    // absent while the first error stays.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail(QStringLiteral("the body must be a JSON object"));
    else
        m_object = document.object();
}

void DevJsonBody::fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
}

QString DevJsonBody::text(const char* key)
{
    const QString value = optionalText(key);
    if (ok() && value.isEmpty())
        fail(QStringLiteral("\"%1\" is required").arg(QLatin1String(key)));
    return value;
}

QString DevJsonBody::optionalText(const char* key)
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString()) {
        fail(QStringLiteral("\"%1\" must be a string").arg(QLatin1String(key)));
        return QString();
    }
    return value.toString();
}

qint64 DevJsonBody::count(const char* key)
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    // toInteger gives the default for a fraction or a number beyond 64 bits.
    const qint64 whole = value.isDouble() ? value.toInteger(-1) : -1;
    if (whole < 0) {
        fail(QStringLiteral("\"%1\" must be a whole number of 0 or more").arg(QLatin1String(key)));
        return 0;
    }
    return whole;
}
