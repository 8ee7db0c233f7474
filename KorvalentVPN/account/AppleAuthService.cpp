/*
 * Turns a completed Apple ID authorization into a sign-in request. The code and token bytes are
 * read as UTF-8, the e-mail claim is taken from the decoded identity token, and the user
 * identifier, device id, e-mail and code go to ApiService. A missing credential, code, token or
 * e-mail, bad UTF-8 or an undecodable token ends the handling before any request.
 */
#include "account/AppleAuthService.h"

#include "account/DecodedJWT.h"
#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "state/Tools.h"

#include <QStringDecoder>

namespace {
std::optional<QString> utf8Text(const QByteArray& bytes)
{
    // Bytes that are not valid UTF-8 set hasError, so they give no text rather than one with
    // replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
}

void AppleAuthService::handleAuthorization(const AppleAuthorization& authorization)
{
    if (!authorization.credential)
        return;
    const AppleIDCredential& credential = *authorization.credential;
    const QString user = credential.user;
    if (!credential.authorizationCode || !credential.identityToken)
        return;
    const auto identityToken = utf8Text(*credential.identityToken);
    if (!identityToken)
        return;
    const auto authorizationCode = utf8Text(*credential.authorizationCode);
    if (!authorizationCode)
        return;

    QString email;
    try {
        const DecodedJWT jwt(*identityToken);
        // The claim must be a JSON string; an absent or non-string e-mail stops the sign-in.
        const auto claim = jwt.claimNamed(QStringLiteral("email")).stringValue();
        if (!claim)
            return;
        email = *claim;
    } catch (const JWTDecodeError& error) {
        // The plain message would carry the token or a piece of it.
        ConsoleLog::print(error.redactedDescription());
        return;
    }
    ApiService::shared().authApple(user, Tools::deviceId(), email, *authorizationCode);
}
