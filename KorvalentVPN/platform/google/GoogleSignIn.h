#pragma once

#include "platform/google/LoopbackOAuthFlow.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

// The sign-in configuration: which OAuth client of the app asks.
struct GoogleSignInConfiguration {
    QString clientID;
};

struct GoogleProfileData {
    std::optional<QString> email;
};

// The signed-in Google account: its user id ("sub") and its profile.
struct GoogleUser {
    std::optional<QString> userID;
    std::optional<GoogleProfileData> profile;
};

struct GoogleSignInResult {
    GoogleUser user;
};

using GoogleSignInError = OAuthFailure;

// Google account sign-in in the user's default browser (see LoopbackOAuthFlow). The shared
// instance runs one sign-in at a time: a new signIn replaces the one under way, which
// completes with the "replaced" error and frees its port at once. Each completion is called
// exactly once, with a result or with an error, on a later turn of the event loop.
// Main thread only.
class GoogleSignIn : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const std::optional<GoogleSignInResult>&, const std::optional<GoogleSignInError>&)>;

    // Where the provider is: the settings of the build, or what a test sets.
    struct Endpoints {
        QUrl authorizeUrl;
        QUrl tokenUrl;
        QUrl userinfoUrl;
        QString clientSecret;
        int timeoutMs = 5 * 60 * 1000;
        int requestTimeoutMs = 10 * 1000; // see OAuthSettings
        int replyDeadlineMs = 60 * 1000;

        static Endpoints fromConfig();
    };

    static GoogleSignIn& shared();

    void setConfiguration(const GoogleSignInConfiguration& configuration) { m_configuration = configuration; }
    const GoogleSignInConfiguration& configuration() const { return m_configuration; }

    void signIn(Completion completion);
    // Ends the sign-in under way, if any: its completion gets the "canceled" error.
    void cancel();

    // The browser is opened through QDesktopServices unless a test plays it.
    void setBrowserOpener(LoopbackOAuthFlow::BrowserOpener opener) { m_openBrowser = std::move(opener); }
    void setEndpoints(const Endpoints& endpoints) { m_endpoints = endpoints; }
    // The loopback port of the sign-in under way, 0 when none listens.
    quint16 listeningPort() const { return m_flow ? m_flow->port() : 0; }
    bool isSigningIn() const { return bool(m_flow); }

Q_SIGNALS:
    // The browser command was started for the sign-in under way, from within signIn. That it
    // started does not mean that a browser opened the address (xdg-open with no browser to
    // hand it to exits with an error later), so the address stays worth offering.
    void browserStarted(const QUrl& address);
    // The browser could not be started for the sign-in under way; it waits on for this
    // address to be opened in any browser.
    void browserNotOpened(const QUrl& address);

private:
    GoogleSignIn();
    // Ends the flow under way, if any, with `failure` for its completion.
    void abortFlow(const OAuthFailure& failure);

    GoogleSignInConfiguration m_configuration;
    Endpoints m_endpoints;
    LoopbackOAuthFlow::BrowserOpener m_openBrowser;
    QPointer<LoopbackOAuthFlow> m_flow;
};
