// The REST paths of the account: the sign-in roads (Google, Apple, e-mail one-time code, QR),
// the user record and companies, account deletion and device unlinking.
#include "DevService.h"

#include "DevJsonBody.h"
#include "DevLog.h"
#include "DevQrImage.h"

#include <QRegularExpression>
#include <QTimer>

namespace {
// All validation failures in these routes answer with HTTP 400, carrying the request path and a
// reason.
DevHttpReply badRequest(const DevHttpCall& call, const QString& why)
{
    return DevHttpReply::error(400, call.path, why);
}

bool isEmailAddress(const QString& text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}")));
    return pattern.match(text).hasMatch();
}

QJsonObject verificationJson(const DevAccounts::Verification& v)
{
    // The one-time code is never sent back to the client; it appears only in the console log.
    return {{QStringLiteral("email"), v.email}, {QStringLiteral("id"), v.id}, {QStringLiteral("state"), v.state}};
}
}

DevHttpReply DevService::signInReply(const DevAccounts::Tokens& tokens)
{
    // Only a prefix of the token is logged, while the reply carries both tokens in full.
    DevLog::line(QStringLiteral("signed in: token %1").arg(DevLog::secretPrefix(tokens.token)));
    return DevHttpReply::json(200, QJsonObject{{QStringLiteral("refreshToken"), tokens.refreshToken},
                                               {QStringLiteral("token"), tokens.token}});
}

void DevService::addAccountRoutes()
{
    // Routes are kept in the order they are added, in m_routes, which `dispatch` uses. `needsUser`
    // marks the paths that need a signed-in user.
    auto add = [this](const char* method, const char* path, bool needsUser, std::function<DevHttpReply(const DevHttpCall&)> handle) {
        m_routes.append(Route{QLatin1String(method), QLatin1String(path), needsUser, std::move(handle)});
    };

    // The stand-in cannot ask Google or Apple; any credentials that are present are accepted.
    add("POST", "/api/v1/auth/google", false, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        // Read and discarded: it only makes a missing or non-text "credentials" member fail the
        // body.ok() check.
        body.text("credentials");
        const QString email = body.text("email");
        const QString deviceId = body.text("deviceId");
        if (!body.ok())
            return badRequest(call, body.error());
        return signInReply(m_accounts.signIn(deviceId, email));
    });
    add("POST", "/api/v1/auth/apple", false, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        body.text("credentials");
        const QString deviceId = body.text("deviceId");
        // Apple names the e-mail only at the first sign-in.
        const QString email = body.optionalText("email");
        // Like "credentials", the authorization code has to be present but is never checked.
        body.text("authorizationCode");
        if (!body.ok())
            return badRequest(call, body.error());
        return signInReply(m_accounts.signIn(deviceId, email));
    });

    // The Google provider, for the app's sign-in in the browser.
    add("GET", "/oauth2/authorize", false, [this](const DevHttpCall& call) { return m_google.authorize(call); });
    // The token endpoint is given the base URL, as seen by the running service, for building its
    // answer.
    add("POST", "/oauth2/token", false, [this](const DevHttpCall& call) { return m_google.token(call, baseUrl()); });
    add("GET", "/oauth2/userinfo", false, [this](const DevHttpCall& call) { return m_google.userinfo(call); });

    add("POST", "/api/v1/auth/email-confirmation/start", false, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString email = body.text("email");
        if (!body.ok())
            return badRequest(call, body.error());
        if (!isEmailAddress(email))
            return badRequest(call, QStringLiteral("not an e-mail address"));
        // With no --email-code, the code is random each time; the console line below is the only
        // place to read it.
        const DevAccounts::Verification v = m_accounts.startVerification(email, m_options.emailCode);
        DevLog::line(QStringLiteral("E-MAIL one-time code for %1: %2 (verification %3)").arg(email, v.code, v.id));
        return DevHttpReply::json(200, verificationJson(v));
    });
    add("POST", "/api/v1/auth/email-confirmation/submit", false, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString code = body.text("code");
        const QString id = body.text("verificationId");
        if (!body.ok())
            return badRequest(call, body.error());
        const auto v = m_accounts.submitCode(id, code);
        if (!v)
            return DevHttpReply::error(404, call.path, QStringLiteral("no such verification"));
        // A wrong code still answers with the verification record, but with 400, so the client can
        // see its state.
        return DevHttpReply::json(v->state == QLatin1String("CONFIRMED") ? 200 : 400, verificationJson(*v));
    });
    add("POST", "/api/v1/auth/email", false, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString deviceId = body.text("deviceId");
        const QString id = body.text("verificationId");
        if (!body.ok())
            return badRequest(call, body.error());
        // The sign-in goes ahead only for a verification that the submit step confirmed; any other
        // id gets a 400.
        const auto v = m_accounts.takeConfirmed(id);
        if (!v)
            return badRequest(call, QStringLiteral("the e-mail is not confirmed"));
        return signInReply(m_accounts.signIn(deviceId, v->email));
    });

    add("POST", "/api/v1/auth/qr/start", false, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString deviceId = body.text("deviceId");
        const QString deviceName = body.optionalText("deviceName");
        body.text("platform");
        if (!body.ok())
            return badRequest(call, body.error());
        const QString id = m_accounts.startQr(deviceId, deviceName);
        DevLog::line(QStringLiteral("QR %1 started by \"%2\"; confirm it with: qr-confirm %1").arg(id, deviceName));
        // A negative delay leaves confirmation to the console command. For example, 2.5 seconds
        // confirms this sign-in after 2500 ms.
        if (m_options.qrConfirmAfter >= 0)
            QTimer::singleShot(int(m_options.qrConfirmAfter * 1000), this, [this, id] { confirmQr(id); });
        return DevHttpReply::json(200, QJsonObject{{QStringLiteral("id"), id}});
    });
    add("GET", "/api/v1/auth/qr/image/*", false, [this](const DevHttpCall& call) {
        // The id is everything after the fixed prefix; an id that is unknown or empty answers 404.
        const QString id = call.path.mid(QStringLiteral("/api/v1/auth/qr/image/").size());
        if (!m_accounts.hasQr(id))
            return DevHttpReply::error(404, call.path, QStringLiteral("no such QR sign-in"));
        const QByteArray png = DevQrImage::png(QStringLiteral("https://korvalent.example/qr-auth/") + id);
        if (png.isEmpty())
            return DevHttpReply::error(500, call.path, QStringLiteral("the QR picture could not be made"));
        return DevHttpReply::bytes(200, "image/png", png);
    });

    add("GET", "/api/v1/user/me", true, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_accounts.userJson()); });
    add("GET", "/api/v1/user/companies", true, [this](const DevHttpCall&) { return DevHttpReply::json(200, m_catalog.companies()); });
    add("DELETE", "/api/v1/user/", true, [this](const DevHttpCall&) {
        // The record is copied before deletion, so the reply describes the account that was just
        // removed.
        const QJsonObject user = m_accounts.userJson();
        m_accounts.deleteAccount();
        m_chat.reset();
        DevLog::line(QStringLiteral("account %1 deleted; every token is revoked").arg(user.value(QStringLiteral("id")).toString()));
        return DevHttpReply::json(200, user);
    });
    add("POST", "/api/v1/user/clean-devices", true, [this](const DevHttpCall& call) {
        DevJsonBody body(call.body);
        const QString deviceId = body.text("nowDeviceId");
        if (!body.ok())
            return badRequest(call, body.error());
        // Every token not belonging to the given device is revoked; the reply is an empty object,
        // and the count appears only in the log.
        const int revoked = m_accounts.revokeOtherDevices(deviceId);
        DevLog::line(QStringLiteral("devices unlinked: %1 token(s) of other devices revoked").arg(revoked));
        return DevHttpReply::json(200, QJsonObject{});
    });
}
