/*
 * Serves HTTP by overriding QAbstractHttpServer's request hooks. handleRequest converts each
 * request with toCall, asks the auth probe, looks up a fail rule by path, then aborts, writes a
 * forced error or malformed body, or writes the handler's reply whole, delayed or truncated;
 * record logs every request and journals all but control paths. WebSocket upgrades are accepted
 * only on /ws while no down or status500 rule applies; refused ones fall through to
 * missingHandler, and accepted sockets go to the socket sink.
 */
#include "DevHttpFront.h"

#include "DevFailRules.h"
#include "DevJournal.h"
#include "DevLog.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {
const QString kPushChannel = QStringLiteral("/ws");

QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

// Writes on the socket later, or not at all when it has gone meanwhile.
void later(QTcpSocket* socket, int milliseconds, std::function<void(QTcpSocket*)> action)
{
    // The timer is tied to the socket as its context, so it is dropped if the socket is destroyed;
    // the QPointer and state check also skip the action once the peer has disconnected.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(milliseconds, socket, [guarded, action = std::move(action)] {
        if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
            action(guarded.data());
    });
}

QJsonValue journalBody(const DevHttpCall& call)
{
    const QByteArray& body = call.body;
    if (body.isEmpty())
        return QJsonValue();
    // A form (the OAuth token request) is kept as its fields, codes and verifiers masked.
    if (call.header("content-type").startsWith("application/x-www-form-urlencoded")) {
        QJsonObject fields;
        for (const auto& [name, value] : QUrlQuery(QString::fromUtf8(body)).queryItems(QUrl::FullyDecoded)) {
            // A field counts as secret by name: code itself, or any name ending in _verifier,
            // _secret or _token, so refresh_token and client_secret are masked too, keeping six
            // characters.
            const bool secret = name == QLatin1String("code") || name.endsWith(QLatin1String("_verifier"))
                || name.endsWith(QLatin1String("_secret")) || name.endsWith(QLatin1String("_token"));
            fields.insert(name, secret ? DevLog::secretPrefix(value) : value);
        }
        return fields;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // JSON objects and arrays are journaled as parsed values with secret members masked; anything
    // else, bare JSON scalars included, is kept as text cut to its first 2000 bytes.
    if (error.error == QJsonParseError::NoError && document.isObject())
        return DevLog::maskSecrets(document.object());
    if (error.error == QJsonParseError::NoError && document.isArray())
        return DevLog::maskSecrets(document.array());
    return QString::fromUtf8(body.left(2000));
}
}

DevHttpFront::DevHttpFront(const DevFailRules& failRules, DevJournal& journal, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_failRules(failRules)
    , m_journal(journal)
{
    // Drains every pending socket in one go; release() hands ownership to the sink, and with no
    // sink the socket is deleted rather than left open.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) {
            QWebSocket* socket = nextPendingWebSocketConnection().release();
            if (m_socketSink)
                m_socketSink(socket);
            else
                socket->deleteLater();
        }
    });
}

DevHttpCall DevHttpFront::toCall(const QHttpServerRequest& request)
{
    DevHttpCall call;
    call.method = methodName(request.method());
    call.path = request.url().path();
    // target drops scheme and host, leaving the path and the query as encoded, for logging.
    call.target = QString::fromUtf8(request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    call.query = request.query();
    // Header names are lower-cased here, which is why DevHttpCall::header expects a lower-case
    // name.
    for (const auto& [name, value] : request.headers())
        call.headers.insert(name.toLower(), value);
    call.body = request.body();
    return call;
}

bool DevHttpFront::isUpgrade(const QHttpServerRequest& request) const
{
    // Only the first Upgrade header decides; its value must be websocket, in any letter case.
    for (const auto& [name, value] : request.headers()) {
        if (name.compare("upgrade", Qt::CaseInsensitive) == 0)
            return value.compare("websocket", Qt::CaseInsensitive) == 0;
    }
    return false;
}

bool DevHttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const DevHttpCall call = toCall(request);
    if (isUpgrade(request)) {
        // The push channel's rule is looked up under /ws whatever path the upgrade named; only
        // down and status500 refuse, while slow, drop and malformed leave upgrades alone.
        const auto rule = m_failRules.match(kPushChannel);
        const bool refused = call.path != kPushChannel
            || (rule && (rule->mode == DevFailRule::Mode::down || rule->mode == DevFailRule::Mode::status500));
        // Returning false refuses the upgrade; missingHandler then answers it.
        if (!refused)
            DevLog::line(QStringLiteral("HTTP GET %1 upgrade to WebSocket").arg(call.target));
        return !refused;
    }

    const QString auth = m_authProbe ? m_authProbe(call) : QStringLiteral("none");
    const auto rule = m_failRules.match(call.path);
    using Mode = DevFailRule::Mode;
    // A down rule journals status -1 and aborts the connection once control returns to the event
    // loop, so the client sees a reset instead of a reply.
    if (rule && rule->mode == Mode::down) {
        record(call, auth, -1, QStringLiteral("closed without a reply (fail %1)").arg(rule->text()));
        later(socket, 0, [](QTcpSocket* s) { s->abort(); });
        return true;
    }
    DevHttpReply reply;
    if (rule && rule->mode == Mode::status500)
        reply = DevHttpReply::error(500, call.path, QStringLiteral("the service failed on purpose"));
    else if (rule && rule->mode == Mode::malformed)
        reply = DevHttpReply::bytes(200, "application/json", "<html><body>502 Bad Gateway</body></html>");
    else
        reply = m_handler ? m_handler(call) : DevHttpReply::error(404, call.path);

    // The reply is serialised once, before the rule decides how much of it is sent and when.
    const QByteArray wire = reply.wire();
    if (rule && rule->mode == Mode::slow) {
        // The journal records the reply's status now, though the bytes go out only after
        // rule->seconds; 1.5 seconds waits 1500 ms.
        record(call, auth, reply.status, QStringLiteral("held back %1 s (fail %2)").arg(rule->seconds).arg(rule->text()));
        later(socket, int(rule->seconds * 1000), [wire](QTcpSocket* s) { s->write(wire); });
    } else if (rule && rule->mode == Mode::drop) {
        record(call, auth, reply.status, QStringLiteral("cut off half way (fail %1)").arg(rule->text()));
        // Headers promise the whole body; half of it comes, then the connection ends.
        const QByteArray part = wire.left(wire.size() - reply.body.size() / 2 - 1);
        socket->write(part);
        // disconnectFromHost is deferred to the event loop and waits for written data to drain
        // before closing.
        later(socket, 0, [](QTcpSocket* s) { s->disconnectFromHost(); });
    } else {
        record(call, auth, reply.status, rule ? QStringLiteral("(fail %1)").arg(rule->text()) : QString());
        socket->write(wire);
    }
    return true;
}

void DevHttpFront::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Only refused WebSocket upgrades come here.
    const DevHttpCall call = toCall(request);
    const auto rule = m_failRules.match(kPushChannel);
    // A down rule on /ws aborts the upgrade with no reply at all, like a down rule on a plain
    // request.
    if (call.path == kPushChannel && rule && rule->mode == DevFailRule::Mode::down) {
        record(call, QStringLiteral("none"), -1, QStringLiteral("upgrade closed without a reply (fail %1)").arg(rule->text()));
        later(socket, 0, [](QTcpSocket* s) { s->abort(); });
        return;
    }
    // A refused upgrade on /ws can only come from a status500 rule at this point, so it gets 500;
    // any other path gets 404 pointing at /ws.
    const DevHttpReply reply = call.path == kPushChannel
        ? DevHttpReply::error(500, call.path, QStringLiteral("the push channel failed on purpose"))
        : DevHttpReply::error(404, call.path, QStringLiteral("the push channel is at /ws"));
    record(call, QStringLiteral("none"), reply.status, QStringLiteral("upgrade refused"));
    socket->write(reply.wire());
    later(socket, 0, [](QTcpSocket* s) { s->disconnectFromHost(); });
}

void DevHttpFront::record(const DevHttpCall& call, const QString& auth, int status, const QString& note)
{
    QString line = QStringLiteral("HTTP %1 %2").arg(call.method, call.target);
    const QByteArray authorization = call.header("authorization");
    if (!authorization.isEmpty()) {
        // The token is the text after the first space, whatever the scheme, and only its first six
        // characters reach the log.
        const QString token = QString::fromLatin1(authorization).section(QLatin1Char(' '), 1);
        line += QStringLiteral(" bearer=%1 (%2)").arg(DevLog::secretPrefix(token), auth);
    }
    const QByteArray device = call.header("x-device-id");
    if (!device.isEmpty())
        line += QStringLiteral(" device=") + QString::fromUtf8(device.left(12));
    const QString body = DevLog::bodySummary(call.body);
    if (!body.isEmpty())
        line += QStringLiteral(" body=") + body;
    line += status < 0 ? QStringLiteral(" -> no reply") : QStringLiteral(" -> %1").arg(status);
    if (!note.isEmpty())
        line += QLatin1Char(' ') + note;
    DevLog::line(line);
    // The stand-in's own control paths are not part of what a client sent.
    if (call.path.startsWith(QLatin1String("/devservice/")))
        return;

    QJsonObject query;
    // Query items become object members; a name repeated in the query keeps only its last value.
    for (const auto& [name, value] : call.query.queryItems(QUrl::FullyDecoded))
        query.insert(name, value);
    QJsonObject entry{{QStringLiteral("kind"), QStringLiteral("http")},
                      {QStringLiteral("method"), call.method},
                      {QStringLiteral("path"), call.path},
                      {QStringLiteral("target"), call.target},
                      {QStringLiteral("query"), query},
                      {QStringLiteral("auth"), auth},
                      {QStringLiteral("device"), QString::fromUtf8(device)},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("body"), journalBody(call)}};
    if (!note.isEmpty())
        entry.insert(QStringLiteral("note"), note);
    m_journal.add(entry);
}
