// The REST paths of the configuration document, the start-up data, the chat, the usage report
// and the OpenVPN profiles, and the dispatch of every request.
#include "DevService.h"

#include "DevJsonBody.h"
#include "DevLog.h"
#include "DevStompBroker.h"

#include <QJsonArray>
#include <QTimer>
#include <QVersionNumber>

namespace {
bool matches(const QString& pattern, const QString& path)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(pattern.chopped(1)) && path.size() > pattern.size() - 1;
    return path == pattern;
}

// Shorthand for a 400 reply that names the request path and the reason.
DevHttpReply badRequest(const DevHttpCall& call, const QString& why)
{
    return DevHttpReply::error(400, call.path, why);
}

// A query item that must be a whole number within bounds; `fallback` when absent.
std::optional<int> queryNumber(const DevHttpCall& call, const QString& name, int fallback, int low, int high)
{
    if (!call.query.hasQueryItem(name))
        return fallback;
    bool ok = false;
    const int value = call.query.queryItemValue(name).toInt(&ok);
    // A value that is not a whole number, or lies outside low..high inclusive, gives nullopt so
    // the caller can answer 400. For example, "pageSize=0" with low 1 fails. An absent item
    // returns the fallback without any range check.
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}
}

// Classifies the request's credentials as "none" when no authorization header is sent. Otherwise
// it reports "valid" or "invalid" depending on whether the accounts resolve the header to a
// device, which is the same lookup dispatch uses to grant access.
QString DevService::authOf(const DevHttpCall& call) const
{
    const QByteArray authorization = call.header("authorization");
    if (authorization.isEmpty())
        return QStringLiteral("none");
    return m_accounts.deviceOf(authorization) ? QStringLiteral("valid") : QStringLiteral("invalid");
}

// Walks the routes in the order addRoutes added them and hands the request to the first one whose
// path and method both match. Routes whose path matches but whose method differs are collected.
// When no route accepts the method, the reply is 405 with an Allow header listing them, e.g.
// "Allow: GET" for a POST to "/config". A path no route matches gives 404.
DevHttpReply DevService::dispatch(const DevHttpCall& call)
{
    QStringList allowed;
    for (const Route& route : std::as_const(m_routes)) {
        if (!matches(route.path, call.path))
            continue;
        if (route.method != call.method) {
            allowed << route.method;
            continue;
        }
        // The bearer check runs only after path and method match, so an unauthorised call to an
        // unknown path still gets 404 or 405 rather than 401.
        if (route.needsUser && !m_accounts.deviceOf(call.header("authorization"))) {
            DevHttpReply reply = DevHttpReply::error(401, call.path, QStringLiteral("a valid bearer token is required"));
            reply.extraHeaders.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
            return reply;
        }
        return route.handle(call);
    }
    if (!allowed.isEmpty()) {
        DevHttpReply reply = DevHttpReply::error(405, call.path);
        reply.extraHeaders.append(qMakePair(QByteArray("Allow"), allowed.join(QStringLiteral(", ")).toLatin1()));
        return reply;
    }
    return DevHttpReply::error(404, call.path);
}

void DevService::addRoutes()
{
    auto add = [this](const char* method, const char* path, bool needsUser, std::function<DevHttpReply(const DevHttpCall&)> handle) {
        m_routes.append(Route{QLatin1String(method), QLatin1String(path), needsUser, std::move(handle)});
    };
    // The bare and the suffixed config paths return the same document holding the base URL,
    // whatever follows "/config/".
    const auto configDocument = [this](const DevHttpCall&) {
        return DevHttpReply::json(200, QJsonObject{{QStringLiteral("serverAddress"), baseUrl()}});
    };
    add("GET", "/config", false, configDocument);
    add("GET", "/config/*", false, configDocument);

    add("GET", "/api/v1/required-update/", false, [this](const DevHttpCall& call) {
        const QString version = call.query.queryItemValue(QStringLiteral("version"));
        // No update is required, giving 204 with an empty body, when no required version is
        // configured or the client's version is at least that version. With requireUpdate "2.1", a
        // client sending "3.0" passes. A client sending "2.0.9", or an absent or unparsable
        // version (which parses as an empty version and compares lower), gets the 200 update
        // document.
        if (m_options.requireUpdate.isEmpty()
            || QVersionNumber::fromString(version) >= QVersionNumber::fromString(m_options.requireUpdate))
            return DevHttpReply::bytes(204, "application/json", {});
        return DevHttpReply::json(200, m_catalog.requiredUpdate(m_options.requireUpdate));
    });
    add("GET", "/api/v1/system/", false, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_catalog.systemData()); });
    add("GET", "/api/v2/server/", false, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_catalog.paidGroups()); });
    add("GET", "/api/v2/server/free", false, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_catalog.freeGroups()); });
    add("GET", "/api/v1/server/", false, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_catalog.servers()); });
    add("GET", "/api/v2/server/server-for-connect", false, [this](const DevHttpCall& call) {
        // The country is read fully decoded, so an encoded name arrives as plain text. "free" must
        // be exactly "true" or "false"; anything else gets a 400 before the catalog is asked.
        const QString country = call.query.queryItemValue(QStringLiteral("country"), QUrl::FullyDecoded);
        const QString free = call.query.queryItemValue(QStringLiteral("free"));
        if (country.isEmpty() || (free != QLatin1String("true") && free != QLatin1String("false")))
            return badRequest(call, QStringLiteral("\"country\" and \"free\" (true or false) are required"));
        // The flag is true only for "true". A country without a suitable server gives a 404 naming
        // it.
        const auto server = m_catalog.serverForConnect(country, free == QLatin1String("true"));
        if (!server)
            return DevHttpReply::error(404, call.path, QStringLiteral("no server for %1").arg(country));
        return DevHttpReply::json(200, *server);
    });

    add("POST", "/api/v1/system/init-application", true, [](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        // The locale is optional and its value is not used. Reading it lets DevJsonBody report a
        // body it cannot accept, which becomes a 400; an accepted body gets an empty JSON object.
        body.optionalText("locale");
        if (!body.ok())
            return badRequest(call, body.error());
        return DevHttpReply::json(200, QJsonObject{});
    });
    add("GET", "/api/v1/info-screen/", true, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_catalog.infoScreens()); });

    add("GET", "/api/v1/assistant/", true, [this](const DevHttpCall& call) {
        // page defaults to 0 (range 0 to 1000000) and pageSize to 20 (range 1 to 1000). Either one
        // being out of range or not a number rejects the whole request.
        const auto page = queryNumber(call, QStringLiteral("page"), 0, 0, 1000000);
        const auto pageSize = queryNumber(call, QStringLiteral("pageSize"), 20, 1, 1000);
        if (!page || !pageSize)
            return badRequest(call, QStringLiteral("\"page\" is 0 or more and \"pageSize\" 1 to 1000"));
        return DevHttpReply::json(200, m_chat.page(*page, *pageSize));
    });
    add("POST", "/api/v1/assistant/send-message", true, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString text = body.text("message");
        if (!body.ok())
            return badRequest(call, body.error());
        // The length check runs after parsing, so a missing message is reported by the body error
        // and an over-long one by its own 400. size() counts UTF-16 units.
        if (text.size() > DevChat::kMaxMessageLength)
            return badRequest(call, QStringLiteral("a message holds at most %1 characters").arg(DevChat::kMaxMessageLength));
        const QJsonObject message = m_chat.addUserMessage(text);
        // The user message is stored and returned at once, and the assistant's reply is pushed
        // later by a single-shot timer. An assistantReplyAfter of 1.5 gives 1500 ms. The timer's
        // context is this object, so it does not fire once the service is destroyed.
        QTimer::singleShot(int(m_options.assistantReplyAfter * 1000), this, [this] { pushAssistantMessage(); });
        return DevHttpReply::json(200, message);
    });

    add("PATCH", "/api/v1/user/fetch-data", true, [](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString deviceId = body.text("deviceId");
        const QString serverId = body.optionalText("serverId");
        const qint64 downloaded = body.count("downloaded");
        const qint64 uploaded = body.count("uploaded");
        // This route answers with bare JSON booleans rather than error objects: false with 400 on
        // a bad body, and true with 200 once the usage is logged.
        if (!body.ok())
            return DevHttpReply::json(400, false);
        // Only the first 12 characters of the device id are logged, and a missing serverId appears
        // as "(none)".
        DevLog::line(QStringLiteral("USAGE device %1 server %2: %3 bytes down, %4 bytes up")
                         .arg(deviceId.left(12), serverId.isEmpty() ? QStringLiteral("(none)") : serverId)
                         .arg(downloaded)
                         .arg(uploaded));
        return DevHttpReply::json(200, true);
    });

    add("GET", "/openvpn-profile/*", true, [this](const DevHttpCall& call) {
        // The profile name is everything after the prefix; the wildcard match guarantees at least
        // one character. An unknown name gets a plain-text 404 instead of the JSON error used
        // elsewhere.
        const QString name = call.path.mid(QStringLiteral("/openvpn-profile/").size());
        const auto profile = m_catalog.openVpnProfile(name);
        if (!profile)
            return DevHttpReply::bytes(404, "text/plain; charset=utf-8", "no profile " + name.toUtf8() + '\n');
        return DevHttpReply::bytes(200, "text/plain; charset=utf-8", *profile);
    });

    // The web pages the app's links open under scripts/run: a line each, so that a click
    // shows where it went.
    const auto page = [](const char* title) {
        // Each call returns a handler that captures the title pointer. The titles passed below are
        // string literals, so they outlive the routes.
        return [title](const DevHttpCall&) {
            return DevHttpReply::bytes(200, "text/html; charset=utf-8",
                                       QByteArray("<!doctype html><title>") + title + "</title><h1>" + title
                                           + "</h1><p>A page of the local stand-in of the service.</p>\n");
        };
    };
    add("GET", "/support", false, page("Support"));
    add("GET", "/support/message", false, page("Write to support"));
    add("GET", "/messenger", false, page("Messenger channel"));

    // Returns everything the journal has recorded, including the STOMP frames the broker adds. No
    // token is required.
    add("GET", "/devservice/journal", false, [this](const DevHttpCall&) {
        return DevHttpReply::json(200, QJsonObject{{QStringLiteral("entries"), m_journal.entries()}});
    });
}
