#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a Sign in with Apple authorization hands over for an Apple ID: the stable user
// identifier, and the short-lived authorization code and identity token (a JWT), each as
// bytes that may be missing.
struct AppleIDCredential {
    QString user;
    std::optional<QByteArray> authorizationCode;
    std::optional<QByteArray> identityToken;
};

// A completed authorization. Its credential is absent when it is of another kind than an
// Apple ID (a saved password, a passkey).
struct AppleAuthorization {
    std::optional<AppleIDCredential> credential;
};

// The completion handler of a Sign in with Apple authorization: reads the e-mail from the
// identity token and signs in at the service with the user identifier, the e-mail and the
// authorization code. Nothing on Linux starts such an authorization, so nothing calls it yet;
// it is complete for the platform layer that will.
//
// Runs on the caller's thread and shows nothing to the user: missing pieces end the handling
// silently, an unreadable token prints one line (without the token). Neither the identity
// token nor the authorization code is ever printed.
class AppleAuthService
{
public:
    AppleAuthService() = default;

    // The delegate calls of an authorization controller.
    void authorizationControllerDidComplete(const AppleAuthorization& authorization) { handleAuthorization(authorization); }
    void authorizationControllerDidFail(const QString& /*error*/) {}

    void handleAuthorization(const AppleAuthorization& authorization);
};
