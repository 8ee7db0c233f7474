#include "api/ApiService.h"

#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/ReplyLimits.h"
#include "state/StoreVM.h"
#include "state/Tools.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>

// Request dispatch, base-address discovery, the request builder and the reply handling.
// The endpoint methods live in ApiService_Startup.cpp and ApiService_Endpoints.cpp.

namespace {
ApiService*& sharedSlot()
{
    static ApiService* instance = nullptr;
    return instance;
}

// The shared instance goes with the application object, before the process's exit handlers.
// Its network manager runs HTTP on a thread of its own; left alive, that thread could still be
// opening a connection while the exit handlers destroy the network library's globals (the
// socket engine factories among them), and the process would die on its way out. Deleting the
// manager stops and joins that thread; unfinished requests are dropped unseen.
void deleteSharedAtExit()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qAddPostRoutine([] {
        delete sharedSlot();
        sharedSlot() = nullptr;
        registered = false; // a later application object gets its own
    });
}

// Only https, or plain http on 127.0.0.1 for local runs and tests, is ever fetched.
std::optional<QUrl> usableUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !Config::isAllowedUrl(url))
        return std::nullopt;
    return url;
}

// The configuration document is one small object.
constexpr qint64 mirrorDocumentCap = 64 * 1024;

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("http") ? 80 : 443) == b.port(b.scheme() == QLatin1String("http") ? 80 : 443);
}

// No usable HTTP reply: no status arrived, or the transport failed on the way (refused,
// closed, timed out, TLS, a refused redirect, a reply over the size limit). Errors from the
// content range up are HTTP statuses: an answer, not a failure of the transport.
bool noHttpReply(QNetworkReply* reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    return !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        || (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
}

// A header field is sent also when its value is empty (a null value would drop it).
QByteArray headerValue(const QString& text)
{
    QByteArray value = text.toUtf8();
    if (value.isNull())
        value = QByteArray("");
    return value;
}

// The route as the request lines print it. The QR sign-in's picture route ends in the id of
// the sign-in, which is all another person needs to watch it: that id is left out.
QString loggedRoute(const QString& path)
{
    static const QString qrImage = QStringLiteral("/api/v1/auth/qr/image/");
    if (path.startsWith(qrImage))
        return qrImage.chopped(1);
    return path;
}

// A query as name=value pairs joined by "&", in the given order, each name and value
// percent-encoded so that no delimiter inside it changes the query.
QString encodedQuery(const ApiService::QueryItems& items)
{
    QStringList pairs;
    for (const auto& [name, value] : items)
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join(QLatin1Char('&'));
}
}

std::optional<ApiService::ApiResourceDTO> ApiService::ApiResourceDTO::fromJson(const QJsonValue& value)
{
    ApiResourceDTO document;
    JsonFields fields(value);
    fields.text("serverAddress", document.serverAddress);
    if (!fields.ok())
        return std::nullopt;
    return document;
}

ApiService::ApiService(QStringList resources)
    : resources(std::move(resources))
    , m_network(new QNetworkAccessManager(this))
{
}

ApiService& ApiService::shared()
{
    ApiService*& slot = sharedSlot();
    if (!slot) {
        slot = new ApiService(Config::instance().configMirrors); // lives as long as the application object
        deleteSharedAtExit();
    }
    return *slot;
}

void ApiService::resetSharedForTests(const QStringList& resources)
{
    ApiService*& slot = sharedSlot();
    // Deleting the old instance drops its replies and queued work unseen.
    delete slot;
    slot = new ApiService(resources);
    deleteSharedAtExit();
}

void ApiService::dispatch(const CallPtr& call)
{
    if (m_apiUrl)
        sendRequest(call);
    else
        resolveAndSend(call, 0);
}

// One pass over the mirrors for this request alone, one fetch at a time. Whatever fails
// (an address that is not allowed, a transport error, a body that is not the document, a
// document without an address) moves on to the next mirror; the status is not looked at.
// Nothing is logged. When the last mirror fails the request is dropped.
void ApiService::resolveAndSend(const CallPtr& call, qsizetype attempt)
{
    for (; attempt < resources.size(); ++attempt) {
        if (m_apiUrl) {
            sendRequest(call);
            return;
        }
        const auto url = usableUrl(resources.at(attempt));
        if (!url)
            continue;
        // A plain GET: no header, body or setting of the service's requests.
        QNetworkReply* reply = m_network->get(makeRequest(*url));
        guard(reply, *url, false, mirrorDocumentCap);
        connect(reply, &QNetworkReply::finished, this, [this, reply, call, attempt] {
            reply->deleteLater();
            if (!noHttpReply(reply) && ReplyLimits::size(reply) <= std::min(m_limits.maxReplyBytes, mirrorDocumentCap)) {
                const auto document = Json::decode<ApiResourceDTO>(ReplyLimits::takeBody(reply));
                if (document && document->serverAddress) {
                    // The first address stored wins; a later discovery leaves it in place.
                    if (!m_apiUrl)
                        m_apiUrl = document->serverAddress;
                    sendRequest(call);
                    return;
                }
            }
            // The next fetch waits for the event loop: started from inside this reply's
            // signal, it would be queued on the connection the failing host is still
            // tearing down, fail with it, and skip a mirror that works.
            QMetaObject::invokeMethod(this, [this, call, attempt] { resolveAndSend(call, attempt + 1); }, Qt::QueuedConnection);
        });
        return;
    }
    if (m_apiUrl)
        sendRequest(call);
    else
        drop(call);
}

// A request that cannot be made calls neither closure; only the endpoint's own clean-up
// (hiding a loader it showed) runs.
void ApiService::drop(const CallPtr& call)
{
    if (call->dropped)
        call->dropped();
}

// Every reply follows only redirects to addresses that could be fetched themselves, and a
// request that carries the bearer token only within its own origin, so that the token never
// travels to another host. A reply larger than the overall limit is cut off and counts as no
// reply; one larger than the cap of its call is cut off and fails the call with its status.
// Both hold before the bytes are read (ReplyLimits), and every reply has its deadline.
void ApiService::guard(QNetworkReply* reply, const QUrl& origin, bool sameOriginOnly, qint64 cap, const CallPtr& call)
{
    connect(reply, &QNetworkReply::redirected, reply, [reply, origin, sameOriginOnly](const QUrl& target) {
        if (Config::isAllowedUrl(target) && (!sameOriginOnly || sameOrigin(origin, target)))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    const qint64 maxBytes = m_limits.maxReplyBytes;
    ReplyLimits::apply(reply, std::min(maxBytes, cap), m_limits.deadlineMs, [maxBytes, call](qint64 size) {
        if (call && size <= maxBytes)
            call->overCap = true;
    });
}

QNetworkRequest ApiService::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_limits.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

void ApiService::sendRequest(const CallPtr& call)
{
    StoreVM& store = StoreVM::shared();
    if (call->auth && store.isRestoringAccessToken()) {
        // The stored token is still being read (the keyring may be asking the user to unlock
        // it): the request goes out once it is known, after those made before it.
        connect(&store, &StoreVM::accessTokenRestored, this, [this, call] { sendRequest(call); }, Qt::SingleShotConnection);
        return;
    }
    if (!m_apiUrl || !QUrl(*m_apiUrl, QUrl::StrictMode).isValid())
        return drop(call);
    const QString text = *m_apiUrl + call->path;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return drop(call);
    if (call->queryItems) {
        url.setQuery(encodedQuery(*call->queryItems), QUrl::StrictMode);
        if (!url.isValid())
            return drop(call);
    }
    if (!Config::isAllowedUrl(url))
        return drop(call);

    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-DEVICE", "MACOS");
    request.setRawHeader("X-DEVICE-ID", headerValue(Tools::deviceId()));
    request.setRawHeader("X-LOCALIZATION", headerValue(Tools::countryCode()));
    if (call->auth) {
        const QString token = store.accessToken();
        if (token.isEmpty())
            return drop(call);
        // The token goes into this header and nowhere else: never into a printed line.
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }

    QByteArray payload;
    const bool withBody = call->body && (call->method == QLatin1String("POST") || call->method == QLatin1String("PATCH"));
    if (withBody)
        payload = QJsonDocument(*call->body).toJson(QJsonDocument::Compact);

    QNetworkReply* reply = withBody
        ? m_network->sendCustomRequest(request, call->method.toUtf8(), payload)
        : m_network->sendCustomRequest(request, call->method.toUtf8());

    guard(reply, url, call->auth, call->maxBytes, call);
    connect(reply, &QNetworkReply::finished, this, [this, reply, call] { handleResponse(reply, call); });
}

void ApiService::handleResponse(QNetworkReply* reply, const CallPtr& call)
{
    reply->deleteLater();
    const QString route = loggedRoute(call->path);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const qint64 received = ReplyLimits::size(reply);
    const bool overCap = call->overCap || (!noHttpReply(reply) && received > call->maxBytes
                                           && received <= m_limits.maxReplyBytes);
    if (overCap && statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        ConsoleLog::print(route + QStringLiteral(" - ") + QString::number(status));
        ConsoleLog::print(route + QStringLiteral(", error: the reply exceeds %1 bytes").arg(call->maxBytes));
        call->failure(status);
        return;
    }
    if (noHttpReply(reply)) {
        call->failure(-1);
        ConsoleLog::print(route + QStringLiteral(", error: ") + reply->errorString());
        return;
    }
    if (received > m_limits.maxReplyBytes) {
        call->failure(-1);
        ConsoleLog::print(route + QStringLiteral(", error: the reply exceeds %1 bytes").arg(m_limits.maxReplyBytes));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    ConsoleLog::print(route + QStringLiteral(" - ") + QString::number(status));
    const QByteArray body = ReplyLimits::takeBody(reply);
    if (const auto problem = call->deliver(status, body)) {
        ConsoleLog::print(route + QStringLiteral(", error: ") + *problem);
        call->failure(status);
    }
}

// Why a body did not decode, without quoting it: a reply may carry tokens.
std::optional<QString> ApiService::decodingFailure(const QByteArray& body)
{
    if (!Json::parse(body))
        return body.isEmpty() ? QStringLiteral("The data couldn't be read because it is empty.")
                              : QStringLiteral("The data couldn't be read because it isn't valid JSON.");
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

void ApiService::onMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}
