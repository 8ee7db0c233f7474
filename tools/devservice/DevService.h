#pragma once

#include "DevAccounts.h"
#include "DevCatalog.h"
#include "DevChat.h"
#include "DevFailRules.h"
#include "DevGoogleProvider.h"
#include "DevHttp.h"
#include "DevJournal.h"
#include "DevOptions.h"

#include <QObject>
#include <functional>
#include <memory>

class DevHttpFront;
class DevStompBroker;
class QWebSocketServer;

// The local stand-in of the service: the configuration document, the REST interface and the
// STOMP push channel on 127.0.0.1, with made-up data, tokens that it issues itself, and fail
// rules that make it misbehave on purpose. Everything runs on the thread that owns it.
class DevService : public QObject
{
    Q_OBJECT
public:
    explicit DevService(DevOptions options, QObject* parent = nullptr);
    ~DevService() override;

    // Listens on 127.0.0.1 and writes the ports file when one is asked for.
    bool start(QString* error);

    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }
    QString baseUrl() const;
    QString wsUrl() const;
    // The configuration mirrors a client can be given: several names for one document, so
    // that one of them can be failed on its own.
    QStringList mirrorUrls() const;

    // A console command, as typed on standard input; its answer goes to the log.
    void runCommand(const QString& line);

    // What the console commands do.
    bool confirmQr(const QString& id = QString());
    void pushAssistantMessage(const QString& text = QString());
    void dropSockets();
    DevFailRules& failRules() { return m_failRules; }

    QString assistantTopic() const;
    static QString qrTopic(const QString& id);

    DevAccounts& accounts() { return m_accounts; }
    DevGoogleProvider& google() { return m_google; }
    // The Google provider's endpoints, for the app's settings.
    QString googleAuthorizeUrl() const { return baseUrl() + QStringLiteral("/oauth2/authorize"); }
    QString googleTokenUrl() const { return baseUrl() + QStringLiteral("/oauth2/token"); }
    QString googleUserinfoUrl() const { return baseUrl() + QStringLiteral("/oauth2/userinfo"); }
    const DevJournal& journal() const { return m_journal; }
    DevStompBroker& broker() { return *m_broker; }

Q_SIGNALS:
    void quitRequested();

private:
    struct Route {
        QString method;
        QString path;       // exact, or a prefix when it ends in "*"
        bool needsUser;
        std::function<DevHttpReply(const DevHttpCall&)> handle;
    };

    void addRoutes();
    void addAccountRoutes();
    DevHttpReply dispatch(const DevHttpCall& call);
    QString authOf(const DevHttpCall& call) const;
    void writePortsFile();
    void deliverQr(const DevAccounts::QrSignIn& qr);
    void onSubscribed(const QString& destination);
    DevHttpReply signInReply(const DevAccounts::Tokens& tokens);

    DevOptions m_options;
    DevFailRules m_failRules;
    DevJournal m_journal;
    DevCatalog m_catalog;
    DevAccounts m_accounts;
    DevGoogleProvider m_google;
    DevChat m_chat;
    std::unique_ptr<DevHttpFront> m_http;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    std::unique_ptr<DevStompBroker> m_broker;
    QList<Route> m_routes;
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
    bool m_wrotePortsFile = false;
};
