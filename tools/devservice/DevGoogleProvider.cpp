/*
 * Plays an OAuth authorization-code sign-in with PKCE for one fixed account. authorize checks the
 * client and a loopback redirect, records a Grant keyed by a fresh code, and redirects the browser
 * back with that code or an error, carrying state along. token consumes the code from a form body,
 * checks expiry, client, redirect and the S256 verifier, then stores a one-hour access token and
 * returns it with an unsigned ID token. userinfo answers only for a stored, unexpired access
 * token. The calls share m_grants and m_accessTokens, so token succeeds only after authorize, and
 * userinfo only after token.
 */
#include "DevGoogleProvider.h"

#include "DevLog.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Encodes with the URL-safe alphabet and no '=' padding, the form used for PKCE challenges and JWT
// parts; 32 bytes give 43 characters.
QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Draws each byte from the system generator and returns the result base64url-encoded; 24 bytes
// give exactly 32 characters with no padding.
QString randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& b : raw)
        b = char(QRandomGenerator::system()->bounded(256));
    return base64Url(raw);
}

// Only an app on this machine may receive a code: http on 127.0.0.1 with a port.
bool isLoopbackRedirect(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost)
        && url.port() > 0 && url.userInfo().isEmpty() && !url.hasFragment();
}

DevHttpReply page(int status, const QString& text)
{
    // The text is HTML-escaped before it is placed in the paragraph.
    return DevHttpReply::bytes(status, "text/html; charset=utf-8",
                               "<!DOCTYPE html><html><body><p>" + text.toHtmlEscaped().toUtf8() + "</p></body></html>\n");
}

DevHttpReply sendBack(QUrl redirect, const QList<QPair<QString, QString>>& items)
{
    // Starts from the redirect's own query so parameters the app put there survive, and the new
    // items follow them in the order given.
    QUrlQuery query(redirect);
    for (const auto& [key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    redirect.setQuery(query);
    DevHttpReply reply = page(302, QStringLiteral("Back to the app."));
    // The browser follows this Location back to the app's loopback address; toEncoded gives the
    // fully percent-encoded URL.
    reply.extraHeaders.append(qMakePair(QByteArray("Location"), redirect.toEncoded()));
    return reply;
}

DevHttpReply tokenError(const QString& error, const QString& why)
{
    // Every token refusal is logged and answered 400 with the OAuth error and error_description
    // members.
    DevLog::line(QStringLiteral("GOOGLE token refused: %1 (%2)").arg(error, why));
    return DevHttpReply::json(400, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), why}});
}

// application/x-www-form-urlencoded: "+" is a space.
QUrlQuery form(const QByteArray& body)
{
    return QUrlQuery(QString::fromUtf8(body).replace(QLatin1Char('+'), QStringLiteral("%20")));
}
}

DevHttpReply DevGoogleProvider::authorize(const DevHttpCall& call)
{
    const QUrlQuery& q = call.query;
    // StrictMode turns a malformed redirect_uri into an invalid QUrl, which isLoopbackRedirect
    // then refuses.
    const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), QUrl::StrictMode);
    const QString clientId = q.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded);
    // A bad client or return address gets a page, never a redirect.
    if (clientId.isEmpty())
        return page(400, QStringLiteral("Missing client_id."));
    if (!isLoopbackRedirect(redirect))
        return page(400, QStringLiteral("redirect_uri must be http://127.0.0.1:PORT/..."));
    // Items appended to the redirect; state is echoed back only when the request carried one, even
    // an empty one.
    QList<QPair<QString, QString>> back;
    if (q.hasQueryItem(QStringLiteral("state")))
        back.append({QStringLiteral("state"), q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)});
    // Once the redirect has been vetted, later failures go back to the app with error placed
    // before state, for example ?error=access_denied&state=xyz.
    auto refuse = [&](const QString& error, const QString& why) {
        DevLog::line(QStringLiteral("GOOGLE authorize for %1: %2 (%3)").arg(clientId, error, why));
        back.prepend({QStringLiteral("error"), error});
        return sendBack(redirect, back);
    };
    if (q.queryItemValue(QStringLiteral("response_type")) != QLatin1String("code"))
        return refuse(QStringLiteral("unsupported_response_type"), QStringLiteral("response_type must be code"));
    const QString challenge = q.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    // A base64url SHA-256 digest without padding is 43 characters, so any other length cannot be
    // an S256 challenge; it is stored as given and compared in token.
    if (q.queryItemValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") || challenge.size() != 43)
        return refuse(QStringLiteral("invalid_request"), QStringLiteral("a PKCE S256 code_challenge is required"));
    // The denying switch is checked only after the request is found well-formed, so a malformed
    // request still reports its own error.
    if (m_denying)
        return refuse(QStringLiteral("access_denied"), QStringLiteral("denying is on"));

    // The code is 4/ followed by 32 random characters; its Grant keeps the client, the fully
    // encoded redirect, the challenge and an expiry kCodeLifetimeSeconds (600 s) ahead.
    const QString code = QStringLiteral("4/") + randomText(24);
    m_grants.insert(code, Grant{clientId, redirect.toString(QUrl::FullyEncoded), challenge,
                                QDateTime::currentDateTimeUtc().addSecs(kCodeLifetimeSeconds)});
    DevLog::line(QStringLiteral("GOOGLE authorize for %1: approved as %2, back to %3").arg(clientId, kEmail, redirect.authority()));
    back.prepend({QStringLiteral("code"), code});
    return sendBack(redirect, back);
}

DevHttpReply DevGoogleProvider::token(const DevHttpCall& call, const QString& issuer)
{
    // The token request arrives as a form body, not a query string.
    const QUrlQuery f = form(call.body);
    auto value = [&f](const char* key) { return f.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    if (value("grant_type") != QLatin1String("authorization_code"))
        return tokenError(QStringLiteral("unsupported_grant_type"), QStringLiteral("grant_type must be authorization_code"));
    // A code that was never issued, was already exchanged, or was consumed by an earlier failed
    // attempt is not in m_grants.
    const auto it = m_grants.constFind(value("code"));
    if (it == m_grants.constEnd())
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("unknown or used code"));
    // The Grant is copied out before erase, since the iterator is no longer usable afterwards.
    const Grant grant = it.value();
    m_grants.erase(it); // single use, whatever follows
    // Expiry is checked after removal, so an expired code is gone for good as well.
    if (grant.expires < QDateTime::currentDateTimeUtc())
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("the code expired"));
    if (value("client_id") != grant.clientId)
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("the code was issued to another client"));
    // Both sides are re-serialised fully encoded, so two spellings of the same URL compare equal;
    // the request must repeat the redirect_uri used in authorize.
    if (QUrl(value("redirect_uri")).toString(QUrl::FullyEncoded) != grant.redirectUri)
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri differs from the authorize request"));
    const QString verifier = value("code_verifier");
    // A verifier must be 43 to 128 characters, and its SHA-256, base64url-encoded without padding,
    // has to equal the stored challenge exactly.
    if (verifier.size() < 43 || verifier.size() > 128
        || base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)) != grant.challenge)
        return tokenError(QStringLiteral("invalid_grant"), QStringLiteral("the PKCE code_verifier does not match"));

    // The access token is remembered with a one-hour expiry for userinfo; the ID token's exp uses
    // the same 3600 seconds.
    const QString accessToken = QStringLiteral("ya29.dev-") + randomText(24);
    m_accessTokens.insert(accessToken, QDateTime::currentDateTimeUtc().addSecs(3600));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // aud and azp are both the client the code was issued to, and iss is whatever the caller
    // passed in.
    const QJsonObject claims{{QStringLiteral("iss"), issuer},
                             {QStringLiteral("aud"), grant.clientId},
                             {QStringLiteral("azp"), grant.clientId},
                             {QStringLiteral("sub"), kSubject},
                             {QStringLiteral("email"), kEmail},
                             {QStringLiteral("email_verified"), true},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("exp"), now + 3600}};
    // Unsigned: the app takes the ID token straight from this endpoint and reads it only.
    const QString idToken = base64Url(R"({"alg":"none","typ":"JWT"})") + QLatin1Char('.')
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QLatin1Char('.');
    DevLog::line(QStringLiteral("GOOGLE tokens issued to %1 for %2 (sub %3)").arg(grant.clientId, kEmail, kSubject));
    // expires_in reports 3599 seconds, one less than the lifetime stored for the access token.
    return DevHttpReply::json(200, QJsonObject{{QStringLiteral("access_token"), accessToken},
                                               {QStringLiteral("expires_in"), 3599},
                                               {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                               {QStringLiteral("scope"), QStringLiteral("openid email")},
                                               {QStringLiteral("id_token"), idToken}});
}

DevHttpReply DevGoogleProvider::userinfo(const DevHttpCall& call) const
{
    const QByteArray authorization = call.header("authorization");
    // The scheme match is case-sensitive and needs exactly one space; any other header, or none,
    // yields an empty token, which no stored token equals since each starts with ya29.dev-.
    const QString token = authorization.startsWith("Bearer ") ? QString::fromLatin1(authorization.mid(7)) : QString();
    const auto it = m_accessTokens.constFind(token);
    // Expired tokens are refused but stay in m_accessTokens, since this method is const.
    if (it == m_accessTokens.constEnd() || it.value() < QDateTime::currentDateTimeUtc()) {
        DevHttpReply reply = DevHttpReply::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_token")}});
        // The WWW-Authenticate header tells a bearer client that the token itself was rejected.
        reply.extraHeaders.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer error=\"invalid_token\"")));
        return reply;
    }
    return DevHttpReply::json(200, QJsonObject{{QStringLiteral("sub"), kSubject},
                                               {QStringLiteral("email"), kEmail},
                                               {QStringLiteral("email_verified"), true}});
}
