/*
 * Runs at most one Google sign-in at a time through a loopback OAuth flow. signIn() aborts the
 * flow under way, builds the new flow's settings from endpoints read from Config and from the
 * configured client id, and starts it. When the flow finishes, its identity becomes a
 * GoogleSignInResult (subject as user id, email as profile), or its failure is passed to the
 * caller, and the flow is deleted later. m_flow marks the current flow, so a replaced flow can no
 * longer clear it or raise browserNotOpened.
 */
#include "platform/google/GoogleSignIn.h"

#include "platform/Config.h"

#include <QDesktopServices>

GoogleSignIn::Endpoints GoogleSignIn::Endpoints::fromConfig()
{
    const Config& config = Config::instance();
    Endpoints e;
    e.authorizeUrl = QUrl(config.googleAuthorizeUrl);
    e.tokenUrl = QUrl(config.googleTokenUrl);
    e.userinfoUrl = QUrl(config.googleUserinfoUrl);
    e.clientSecret = config.googleClientSecret;
    return e;
}

GoogleSignIn& GoogleSignIn::shared()
{
    static GoogleSignIn* signIn = new GoogleSignIn; // lives until the process ends
    return *signIn;
}

GoogleSignIn::GoogleSignIn()
    : m_endpoints(Endpoints::fromConfig())
    , m_openBrowser([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

void GoogleSignIn::signIn(Completion completion)
{
    // The earlier flow is aborted with the reason "replaced" before the new one exists, which
    // keeps m_flow pointing at a single flow.
    abortFlow({OAuthFailure::Reason::replaced, QStringLiteral("The sign-in was replaced by a newer one.")});
    OAuthSettings settings;
    settings.authorizeUrl = m_endpoints.authorizeUrl;
    settings.tokenUrl = m_endpoints.tokenUrl;
    settings.userinfoUrl = m_endpoints.userinfoUrl;
    settings.clientId = m_configuration.clientID;
    settings.clientSecret = m_endpoints.clientSecret;
    settings.timeoutMs = m_endpoints.timeoutMs;
    settings.requestTimeoutMs = m_endpoints.requestTimeoutMs;
    settings.replyDeadlineMs = m_endpoints.replyDeadlineMs;

    // The flow opens the browser from within start() only, while it is the one under way.
    auto openBrowser = [this, open = m_openBrowser](const QUrl& url) {
        // A missing or failing opener reports false to the flow and browserStarted is not emitted.
        if (!open || !open(url))
            return false;
        emit browserStarted(url);
        return true;
    };
    auto* flow = new LoopbackOAuthFlow(settings, openBrowser, this);
    m_flow = flow;
    connect(flow, &LoopbackOAuthFlow::finished, this,
            [this, flow, completion](const std::optional<OAuthIdentity>& identity, const std::optional<OAuthFailure>& failure) {
                // A flow that was replaced must not clear the pointer to its successor.
                if (m_flow == flow)
                    m_flow = nullptr;
                // deleteLater, because this runs inside the flow's own signal.
                flow->deleteLater();
                if (!completion)
                    return;
                // A failure goes to the caller with no result, even when an identity came with it.
                if (failure)
                    return completion(std::nullopt, failure);
                GoogleSignInResult result;
                result.user.userID = identity->subject;
                result.user.profile = GoogleProfileData{identity->email};
                completion(result, std::nullopt);
            });
    connect(flow, &LoopbackOAuthFlow::browserNotOpened, this, [this, flow](const QUrl& address) {
        if (m_flow == flow)
            emit browserNotOpened(address);
    });
    flow->start();
}

void GoogleSignIn::cancel()
{
    abortFlow({OAuthFailure::Reason::canceled, QStringLiteral("The sign-in was canceled.")});
}

void GoogleSignIn::abortFlow(const OAuthFailure& failure)
{
    // Without a flow under way, cancel() and signIn() have nothing to abort.
    if (!m_flow)
        return;
    m_flow->abort(failure);
    m_flow = nullptr;
}
