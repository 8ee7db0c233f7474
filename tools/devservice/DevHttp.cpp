/*
 * Builds replies through three factories and turns a reply into raw HTTP/1.1 bytes with wire();
 * error() gives every failure the same JSON shape, with its reason phrase from reason() and its
 * time from DevCatalog::timestamp.
 */
#include "DevHttp.h"

#include "DevCatalog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

DevHttpReply DevHttpReply::json(int status, const QJsonValue& value)
{
    DevHttpReply reply;
    reply.status = status;
    // Objects and arrays are written compactly and booleans as literals; any other JSON value,
    // numbers and strings included, becomes null.
    if (value.isObject())
        reply.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        reply.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isBool())
        reply.body = value.toBool() ? "true" : "false";
    else
        reply.body = "null";
    return reply;
}

DevHttpReply DevHttpReply::bytes(int status, const QByteArray& contentType, const QByteArray& body)
{
    DevHttpReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

DevHttpReply DevHttpReply::error(int status, const QString& path, const QString& detail)
{
    QJsonObject body{{QStringLiteral("timestamp"), DevCatalog::timestamp(QDateTime::currentDateTimeUtc())},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("error"), QString::fromLatin1(reason(status))},
                     {QStringLiteral("path"), path}};
    // detail appears only when a non-empty one is given.
    if (!detail.isEmpty())
        body.insert(QStringLiteral("detail"), detail);
    return json(status, body);
}

QByteArray DevHttpReply::reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Any code not listed gets the generic phrase Status, so the status line stays well-formed.
    default: return "Status";
    }
}

QByteArray DevHttpReply::wire() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    // A 204 carries no Content-Type, Content-Length or body; every other reply states the body's
    // length in bytes.
    if (status != 204) {
        out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    // Cache-Control goes on every reply, and extraHeaders follow it in the order they were
    // appended.
    out += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : extraHeaders)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (status != 204)
        out += body;
    return out;
}
