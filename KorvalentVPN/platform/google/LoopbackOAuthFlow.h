#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Where the provider is and who we are to it.
struct OAuthSettings {
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QUrl userinfoUrl;
    QString clientId;
    QString clientSecret; // sent only when not empty
    QString scope = QStringLiteral("openid email");
    int timeoutMs = 5 * 60 * 1000;
    // How long a connection to the loopback port may take to send its request.
    int requestTimeoutMs = 10 * 1000;
    // How long the token or the userinfo endpoint may take for its whole reply.
    int replyDeadlineMs = 60 * 1000;
};

// The account the provider signed in: "sub" and "email", each absent when the provider
// named none.
struct OAuthIdentity {
    std::optional<QString> subject;
    std::optional<QString> email;
};

struct OAuthFailure {
    enum class Reason {
        notConfigured, cannotListen, canceled, providerError, stateMismatch,
        missingCode, timedOut, replaced, tokenEndpoint, idToken, userinfo
    };
    Reason reason;
    // One line for the console; never holds a code, a token or the verifier.
    QString description;
};

// One sign-in by OAuth 2.0 for installed applications in the user's browser: a one-shot
// listener on 127.0.0.1 with a free port takes the redirect, the request is bound to it by a
// random "state" and to the token request by a PKCE S256 verifier, and the identity comes
// from the ID token of the token reply (unsigned reads are enough: it comes straight from the
// token endpoint over TLS), or from the userinfo endpoint for what the ID token lacks.
//
// The browser's redirect to "/" with this flow's "state" is the only request the listener
// acts on; a request to another path, with another method, with a wrong or missing state or
// after the redirect is answered 404 and printed as one line, and the flow goes on waiting
// (any local process can connect to the port: it must not end a sign-in in progress). An
// error from the provider or a missing code end the flow. So does the time-out, which covers
// the whole flow. A connection gets a few seconds to send its request, and only a few are
// held at once: a newer one pushes out the oldest, so idle connections cannot use up the
// process's descriptors. The provider's replies are capped in size and time.
//
// When the browser cannot be started, browserNotOpened hands out the authorize address for
// the user to open elsewhere, from within start(); the flow goes on waiting as if the
// browser had opened it.
//
// finished is emitted once, on the next turn of the event loop at the earliest; by then the
// port is closed and nothing of the flow is left running. Main thread only.
class LoopbackOAuthFlow : public QObject
{
    Q_OBJECT
public:
    using BrowserOpener = std::function<bool(const QUrl&)>;

    LoopbackOAuthFlow(OAuthSettings settings, BrowserOpener openBrowser, QObject* parent = nullptr);
    ~LoopbackOAuthFlow() override;

    void start();
    // Ends the flow with this failure (a newer sign-in replaces it, the app quits).
    void abort(OAuthFailure failure);

    // The loopback port while listening, else 0.
    quint16 port() const;

    // base64url without padding of SHA-256 of the verifier.
    static QString codeChallenge(const QString& verifier);

Q_SIGNALS:
    void browserNotOpened(const QUrl& authorizeUrl);
    void finished(const std::optional<OAuthIdentity>& identity, const std::optional<OAuthFailure>& failure);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    // Forgets a connection whose request is still arriving; false when it was not one.
    bool takePending(QTcpSocket* socket);
    void handleRequest(QTcpSocket* socket, const QByteArray& method, const QByteArray& target);
    void refuse(QTcpSocket* socket, int status, const QString& why);
    void answerPage(QTcpSocket* socket, bool received);
    void exchangeCode(const QString& code);
    void onTokenReply(QNetworkReply* reply);
    void askUserinfo(const QString& accessToken, OAuthIdentity known);
    void finish(std::optional<OAuthIdentity> identity, std::optional<OAuthFailure> failure);
    void fail(OAuthFailure::Reason reason, const QString& description) { finish(std::nullopt, OAuthFailure{reason, description}); }
    void stopListening();
    QString redirectUri() const;

    OAuthSettings m_settings;
    BrowserOpener m_openBrowser;
    QTcpServer* m_server = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_timeout = nullptr;
    QHash<QTcpSocket*, QByteArray> m_pending; // connections whose request is still arriving
    QList<QTcpSocket*> m_arrival;             // the same, oldest first
    quint16 m_port = 0;
    QString m_state;
    QString m_verifier;
    bool m_redirectTaken = false;
    bool m_finished = false;
};
