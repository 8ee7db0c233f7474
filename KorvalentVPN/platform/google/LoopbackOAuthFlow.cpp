/*
 * Runs one OAuth sign-in through a loopback HTTP listener and hands back the signed-in account.
 * start checks the settings, listens on a free port, makes a random state and a PKCE verifier, and
 * opens the authorize address. Incoming connections are buffered per socket in m_pending and
 * m_arrival until a whole request head is in. handleRequest accepts the redirect that carries this
 * flow's state, answers the browser, and posts the code to the token endpoint; onTokenReply reads
 * the ID token and may call askUserinfo for missing fields. Every outcome goes through finish,
 * which m_finished makes one-shot and which tears everything down before the queued finished
 * signal.
 */
#include "platform/google/LoopbackOAuthFlow.h"

#include "account/DecodedJWT.h"
#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/ReplyLimits.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {
// A browser's redirect is a short GET; anything longer is not one.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;
// Used twice: as the idle limit of each provider request, and as how long an answered loopback
// socket may linger before it is deleted.
constexpr int kTransferTimeoutMs = 30000;
// Connections whose request is still arriving: the browser needs one (two with a favicon).
constexpr qsizetype kMaxPendingConnections = 4;
// The token and userinfo replies are small JSON objects.
constexpr qint64 kMaxProviderReplyBytes = 64 * 1024;
// The path in redirectUri and the only path handleRequest accepts; the two must stay equal, or the
// browser's redirect would be refused as "not the redirect".
const QString kRedirectPath = QStringLiteral("/");

// No padding and the URL-safe alphabet, so the text can go into a query unescaped: 16 bytes give
// 22 characters, and 32 bytes (a SHA-256 digest) give 43.
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Each byte comes from the system generator, bounded to 0..255; the result is the base64url text
// of that many random bytes.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& b : raw)
        b = char(QRandomGenerator::system()->bounded(256));
    return base64Url(raw);
}

// application/x-www-form-urlencoded, every reserved character escaped.
QByteArray formEncode(const QList<QPair<QString, QString>>& items)
{
    // Pairs are joined with '&' in the given order, and an empty list gives an empty array. Only
    // unreserved characters stay as they are, so {"a b", "x&y"} becomes "a%20b=x%26y".
    QByteArray out;
    for (const auto& [key, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

// An error code of the provider as it may appear in a line: its own characters only.
QString errorCode(const QString& text)
{
    // Only the first 64 characters count, and only ASCII letters, digits, '_', '-' and '.' are
    // kept, so no markup or line break can reach the console: "access denied!" becomes
    // "accessdenied". Nothing left gives "unknown".
    QString code;
    for (const QChar c : text.left(64)) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            code += c;
        else if (c == u'_' || c == u'-' || c == u'.')
            code += c;
    }
    return code.isEmpty() ? QStringLiteral("unknown") : code;
}

// The value of a query item that appears exactly once.
std::optional<QString> single(const QUrlQuery& query, const QString& key)
{
    // A key that is missing or appears twice gives nullopt, so a duplicated state or code is
    // rejected instead of one copy being picked.
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
    if (values.size() != 1)
        return std::nullopt;
    return values.first();
}

// Every provider request asks for JSON and gets the same idle limit.
QNetworkRequest request(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(kTransferTimeoutMs);
    // A redirect would take the code or the token elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Sends a whole answer and lets the connection close by itself once it is out: the flow may
// be gone by then, and its end must not cut the browser's page short.
void answerAndClose(QTcpSocket* socket, const QByteArray& answer)
{
    // Detaching the socket from the flow lets the flow be deleted while the answer is still going
    // out. The socket deletes itself on disconnect, or after kTransferTimeoutMs at the latest.
    // disconnectFromHost closes only once the written data is out.
    socket->setParent(nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kTransferTimeoutMs, socket, &QObject::deleteLater); // a peer that never reads
    socket->write(answer);
    socket->disconnectFromHost();
}

// A parse error, or a document that is an array or a scalar, gives nullopt.
std::optional<QJsonObject> jsonObject(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing key and a value that is not a string (a number, null) both give nullopt.
std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}
}

// The server, the network manager and the timer are children of the flow, so they go with it. The
// single-shot timer is started only by start.
LoopbackOAuthFlow::LoopbackOAuthFlow(OAuthSettings settings, BrowserOpener openBrowser, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_openBrowser(std::move(openBrowser))
    , m_server(new QTcpServer(this))
    , m_network(new QNetworkAccessManager(this))
    , m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        fail(OAuthFailure::Reason::timedOut,
             QStringLiteral("The sign-in timed out after %1 s.").arg(m_settings.timeoutMs / 1000));
    });
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackOAuthFlow::onConnection);
}

LoopbackOAuthFlow::~LoopbackOAuthFlow()
{
    // m_reply is a QPointer: it is null once the reply has been deleted, so only a reply still in
    // flight is aborted.
    if (m_reply)
        m_reply->abort();
}

quint16 LoopbackOAuthFlow::port() const
{
    // This returns 0 once stopListening has run. m_port keeps the number for redirectUri, which
    // the token request needs after the listener has closed.
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QString LoopbackOAuthFlow::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(kRedirectPath);
}

QString LoopbackOAuthFlow::codeChallenge(const QString& verifier)
{
    // toLatin1 loses nothing because the verifier is base64url ASCII. The challenge is always 43
    // characters.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

void LoopbackOAuthFlow::start()
{
    using Reason = OAuthFailure::Reason;
    // The configuration is checked before anything listens, so a misconfigured flow opens no port.
    // Failing here still reports through the queued finished signal.
    if (m_settings.clientId.isEmpty())
        return fail(Reason::notConfigured, QStringLiteral("The sign-in is not configured: there is no OAuth client id."));
    for (const QUrl& url : {m_settings.authorizeUrl, m_settings.tokenUrl}) {
        if (!Config::isAllowedUrl(url))
            return fail(Reason::notConfigured, QStringLiteral("The sign-in is not configured: %1 is not an https address.")
                                                   .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    }
    // Port 0 lets the system pick a free port.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return fail(Reason::cannotListen, QStringLiteral("The sign-in cannot listen on 127.0.0.1: %1").arg(m_server->errorString()));
    m_port = m_server->serverPort();
    // 16 random bytes give a 22-character state. 32 bytes give a 43-character verifier, the
    // shortest PKCE allows.
    m_state = randomText(16);
    m_verifier = randomText(32); // 43 characters
    // The time-out starts only once listening succeeded, and then covers the exchange and userinfo
    // steps as well, until finish stops it.
    m_timeout->start(m_settings.timeoutMs);

    QUrl url = m_settings.authorizeUrl;
    // A query already on the authorize address is kept and the parameters are appended: "hd=x"
    // becomes "hd=x&response_type=code&…". StrictMode takes the already encoded text as it is.
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty())
        query += '&';
    query += formEncode({{QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("client_id"), m_settings.clientId},
                         {QStringLiteral("redirect_uri"), redirectUri()},
                         {QStringLiteral("scope"), m_settings.scope},
                         {QStringLiteral("state"), m_state},
                         {QStringLiteral("code_challenge"), codeChallenge(m_verifier)},
                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // With no opener, or one that returns false, the flow falls through to browserNotOpened, which
    // is emitted synchronously inside start.
    if (m_openBrowser && m_openBrowser(url))
        return;
    // The user can still open the address in a browser of their own choosing: the listener
    // stays, and the time-out still ends the wait.
    ConsoleLog::print(QStringLiteral("The browser could not be opened for the sign-in; it waits for its address to be opened by hand."));
    emit browserNotOpened(url);
}

void LoopbackOAuthFlow::abort(OAuthFailure failure)
{
    // After the flow has finished, finish ignores this call.
    finish(std::nullopt, std::move(failure));
}

void LoopbackOAuthFlow::stopListening()
{
    if (m_server->isListening())
        m_server->close();
}

void LoopbackOAuthFlow::onConnection()
{
    // All queued connections are taken in one pass. At the cap of four, the oldest pending one is
    // forgotten and aborted before the new one is added; a fifth connection evicts the first.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_arrival.size() >= kMaxPendingConnections) {
            QTcpSocket* oldest = m_arrival.first();
            takePending(oldest);
            oldest->abort();
            oldest->deleteLater();
        }
        // Owned by the flow, so that closing the listener does not cut an answer short.
        socket->setParent(this);
        m_pending.insert(socket, {});
        m_arrival.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // Only a socket that is still pending is deleted here. An answered socket was already
        // detached by answerAndClose and cleans up after itself.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (takePending(socket))
                socket->deleteLater();
        });
        // A connection that says nothing in time is cut; one answered meanwhile is no longer
        // pending and closes by itself.
        QTimer::singleShot(m_settings.requestTimeoutMs, socket, [this, socket] {
            if (!takePending(socket))
                return;
            socket->abort();
            socket->deleteLater();
        });
        // Bytes may have arrived before readyRead was connected; without this read, they would
        // wait for the next signal.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

// The true result is what makes cleanup exclusive: of the eviction, the timer, the disconnect and
// the answer, only the first to take a socket acts on it.
bool LoopbackOAuthFlow::takePending(QTcpSocket* socket)
{
    m_arrival.removeOne(socket);
    return m_pending.remove(socket) > 0;
}

void LoopbackOAuthFlow::onReadable(QTcpSocket* socket)
{
    // A socket that was answered, evicted or timed out is no longer in the map and is ignored.
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return; // already answered
    it.value() += socket->readAll();
    // A copy is taken because takePending below removes the entry that the iterator points to.
    const QByteArray buffer = it.value();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // Only the head matters and any body is ignored. Without a blank line after 16 KiB, the
    // request is answered with 431.
    if (headEnd < 0) {
        if (buffer.size() > kMaxRequestBytes) {
            takePending(socket);
            refuse(socket, 431, QStringLiteral("request too large"));
        }
        return;
    }
    takePending(socket);
    // "GET /?state=…&code=… HTTP/1.1" splits into exactly three parts; more or fewer spaces give
    // 400.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return refuse(socket, 400, QStringLiteral("not an HTTP request"));
    handleRequest(socket, requestLine.at(0), requestLine.at(1));
}

void LoopbackOAuthFlow::handleRequest(QTcpSocket* socket, const QByteArray& method, const QByteArray& target)
{
    using Reason = OAuthFailure::Reason;
    const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
    if (method != "GET" || !url.isValid() || !url.isRelative() || url.path() != kRedirectPath)
        return refuse(socket, 404, QStringLiteral("not the redirect"));
    if (m_redirectTaken || m_finished)
        return refuse(socket, 404, QStringLiteral("the sign-in already has its answer"));
    // Form encoding: "+" is a space.
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    const auto state = single(query, QStringLiteral("state"));
    if (!state || *state != m_state)
        return refuse(socket, 404, QStringLiteral("not this sign-in's state"));
    // The redirect is consumed only once its state matches. Closing the listener then stops new
    // connections, while connections already accepted stay.
    m_redirectTaken = true;
    stopListening();

    // The browser is told of the failure before the flow fails. access_denied counts as a
    // cancellation; any other code becomes providerError with the cleaned code.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        answerPage(socket, false);
        const QString code = errorCode(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded));
        if (code == QLatin1String("access_denied"))
            return fail(Reason::canceled, QStringLiteral("The user canceled the sign-in flow."));
        return fail(Reason::providerError, QStringLiteral("The sign-in provider answered with the error %1.").arg(code));
    }
    const auto code = single(query, QStringLiteral("code"));
    // A missing code, an empty one or one sent twice all end the flow as missingCode.
    if (!code || code->isEmpty()) {
        answerPage(socket, false);
        return fail(Reason::missingCode, QStringLiteral("The sign-in answer carries no authorization code."));
    }
    // The browser gets the success page before the exchange, which may still fail afterwards.
    answerPage(socket, true);
    exchangeCode(*code);
}

void LoopbackOAuthFlow::refuse(QTcpSocket* socket, int status, const QString& why)
{
    ConsoleLog::print(QStringLiteral("Sign-in: refused a request to the loopback port (%1)").arg(why));
    // The same 10-byte body goes out for every status; only the reason phrase follows the status
    // (404, 431, otherwise 400).
    const QByteArray body = "Not found\n";
    const QByteArray reason = status == 404 ? "Not Found" : status == 431 ? "Request Header Fields Too Large" : "Bad Request";
    answerAndClose(socket, "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                               + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
                               + "\r\nConnection: close\r\n\r\n" + body);
}

void LoopbackOAuthFlow::answerPage(QTcpSocket* socket, bool received)
{
    //: Browser page after a sign-in whose answer reached the app.
    const QString done = qtTrId("google.signin.page.done");
    //: Browser page after a sign-in that did not complete.
    const QString failed = qtTrId("google.signin.page.failed");
    const QString title = qtTrId("google.signin.page.title");
    // Both texts are HTML-escaped, so a translation containing markup characters cannot break the
    // page.
    const QByteArray html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
        "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\"><p>%2</p></body></html>")
                                .arg(title.toHtmlEscaped(), (received ? done : failed).toHtmlEscaped())
                                .toUtf8();
    // No referrer and no cache: the address of this page carries the code.
    answerAndClose(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                               + QByteArray::number(html.size())
                               + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n" + html);
}

void LoopbackOAuthFlow::exchangeCode(const QString& code)
{
    // The redirect_uri must match the one sent in the authorize address, and the verifier is the
    // one whose challenge went out there.
    QList<QPair<QString, QString>> form{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                        {QStringLiteral("code"), code},
                                        {QStringLiteral("redirect_uri"), redirectUri()},
                                        {QStringLiteral("client_id"), m_settings.clientId},
                                        {QStringLiteral("code_verifier"), m_verifier}};
    if (!m_settings.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), m_settings.clientSecret});
    QNetworkRequest req = request(m_settings.tokenUrl);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // m_reply lets finish and the destructor abort the request. The local copy is what the lambda
    // needs, because askUserinfo later replaces m_reply.
    m_reply = m_network->post(req, formEncode(form));
    QNetworkReply* reply = m_reply;
    ReplyLimits::apply(reply, kMaxProviderReplyBytes, m_settings.replyDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onTokenReply(reply); });
}

void LoopbackOAuthFlow::onTokenReply(QNetworkReply* reply)
{
    using Reason = OAuthFailure::Reason;
    // deleteLater comes first so that every return path frees the reply. A reply that arrives
    // after finish is dropped.
    reply->deleteLater();
    if (m_finished)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = ReplyLimits::takeBody(reply);
    // Status 0 means that no HTTP response arrived at all.
    if (status == 0)
        return fail(Reason::tokenEndpoint, QStringLiteral("The token endpoint could not be reached."));
    // Only the flow's own limits abort a reply while the flow goes on.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return fail(Reason::tokenEndpoint, QStringLiteral("The token endpoint's answer was too large or too slow."));
    const auto json = jsonObject(body);
    // A refusal is logged with its status and the cleaned error code, for example status 400,
    // error invalid_grant.
    if (status != 200) {
        const QString code = json ? errorCode(json->value(QStringLiteral("error")).toString()) : QStringLiteral("unknown");
        return fail(Reason::tokenEndpoint, QStringLiteral("The token endpoint refused the code (status %1, error %2).").arg(status).arg(code));
    }
    if (!json)
        return fail(Reason::tokenEndpoint, QStringLiteral("The token endpoint's answer is not JSON."));
    const QString idToken = text(*json, QStringLiteral("id_token")).value_or(QString());
    if (idToken.isEmpty())
        return fail(Reason::tokenEndpoint, QStringLiteral("The token endpoint's answer has no ID token."));

    OAuthIdentity identity;
    try {
        const DecodedJWT jwt(idToken);
        // A missing audience list counts as empty, so the token is rejected unless it names this
        // client id.
        if (!jwt.audienceList().value_or(QStringList()).contains(m_settings.clientId))
            return fail(Reason::idToken, QStringLiteral("The ID token was issued for another client."));
        identity.subject = jwt.subjectName();
        identity.email = jwt.claimNamed(QStringLiteral("email")).stringValue();
    } catch (const JWTDecodeError& error) {
        return fail(Reason::idToken, QStringLiteral("The ID token could not be read: ") + error.redactedDescription());
    }
    const QString accessToken = text(*json, QStringLiteral("access_token")).value_or(QString());
    // Userinfo is asked only when the subject or the email is missing, an access token came and
    // the userinfo address is allowed. Otherwise the flow finishes with whatever the ID token
    // held, which may still lack a field.
    if ((!identity.subject || !identity.email) && !accessToken.isEmpty() && Config::isAllowedUrl(m_settings.userinfoUrl))
        return askUserinfo(accessToken, identity);
    finish(identity, std::nullopt);
}

void LoopbackOAuthFlow::askUserinfo(const QString& accessToken, OAuthIdentity known)
{
    QNetworkRequest req = request(m_settings.userinfoUrl);
    // The access token goes only in this header and never into a log line.
    req.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    m_reply = m_network->get(req);
    QNetworkReply* reply = m_reply;
    ReplyLimits::apply(reply, kMaxProviderReplyBytes, m_settings.replyDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, known] {
        using Reason = OAuthFailure::Reason;
        reply->deleteLater();
        if (m_finished)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto json = jsonObject(ReplyLimits::takeBody(reply));
        if (status != 200 || !json)
            return fail(Reason::userinfo, QStringLiteral("The userinfo endpoint gave no account (status %1).").arg(status));
        const auto subject = text(*json, QStringLiteral("sub"));
        // If both sides name a subject, they must agree. Values from the ID token are kept, and
        // userinfo only fills the gaps.
        if (known.subject && subject && *subject != *known.subject)
            return fail(Reason::userinfo, QStringLiteral("The userinfo endpoint names another account than the ID token."));
        OAuthIdentity identity = known;
        if (!identity.subject)
            identity.subject = subject;
        if (!identity.email)
            identity.email = text(*json, QStringLiteral("email"));
        finish(identity, std::nullopt);
    });
}

void LoopbackOAuthFlow::finish(std::optional<OAuthIdentity> identity, std::optional<OAuthFailure> failure)
{
    // A second call does nothing, so a late reply, the time-out or an abort after the outcome
    // changes nothing.
    if (m_finished)
        return;
    // Set before the reply is aborted: abort makes the reply emit finished, and the handlers then
    // return at once.
    m_finished = true;
    m_timeout->stop();
    stopListening();
    if (m_reply)
        m_reply->abort();
    // Connections that never sent a whole request are cut; answered ones close by themselves.
    const QList<QTcpSocket*> unanswered = m_arrival;
    m_pending.clear();
    m_arrival.clear();
    for (QTcpSocket* socket : unanswered)
        socket->abort();
    m_verifier.clear();
    // Queued, so finished arrives on a later turn even when finish runs inside start. Identity and
    // failure are captured by value for that turn.
    QMetaObject::invokeMethod(this, [this, identity, failure] { emit finished(identity, failure); }, Qt::QueuedConnection);
}
