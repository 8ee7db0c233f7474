#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

// One HTTP request as the stand-in's handlers see it.
struct DevHttpCall {
    QString method;                         // "GET", "POST", "PATCH", "DELETE", ...
    QString path;                           // decoded, without the query
    QString target;                         // path and query as they came, for the log
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

// One reply: status, content type and body.
struct DevHttpReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;

    static DevHttpReply json(int status, const QJsonValue& value);
    static DevHttpReply bytes(int status, const QByteArray& contentType, const QByteArray& body);
    // An error in the service's usual shape: timestamp, status, error (reason) and path, and
    // a "detail" that says what was wrong.
    static DevHttpReply error(int status, const QString& path, const QString& detail = QString());

    // The whole reply as it goes on the wire.
    QByteArray wire() const;
    static QByteArray reason(int status);
};
