#include "DevService.h"

#include "DevHttpFront.h"
#include "DevLog.h"
#include "DevStompBroker.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpServer>
#include <QTimer>
#include <QVersionNumber>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {
const QString kAssistantTopic = QStringLiteral("/topic/assistant-chat/new-message/");
const QString kQrTopic = QStringLiteral("/topic/qrauth/response/");
const QString kPushChannel = QStringLiteral("/ws");
// Number of configuration mirror URLs, numbered from 1: /config/1 to /config/3.
constexpr int kMirrorCount = 3;

QString helpText()
{
    return QStringLiteral(
        "commands:\n"
        "  qr-confirm [ID]          confirm a QR sign-in (the newest pending one without ID)\n"
        "  push-message [TEXT]      the assistant writes to the user (a canned answer without TEXT)\n"
        "  drop-sockets             drop every push-channel connection at once\n"
        "  fail MODE[:PATH]         misbehave: down, 500, malformed, slow[=S], drop; PATH may end in *\n"
        "  fail off[:PATH]          stop misbehaving (everywhere, or for that PATH)\n"
        "  fail                     list the fail rules in force\n"
        "  require-update VERSION|off   serve the update notice to clients below VERSION\n"
        "  google-deny on|off       the Google sign-in page denies (as a user who cancels) or approves\n"
        "  status                   addresses, connections, tokens\n"
        "  quit");
}
}

DevService::DevService(DevOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Rules from the command line go into the live rule set before the broker and the HTTP front
    // are built on it, so they apply from the first request.
    for (const DevFailRule& rule : std::as_const(m_options.failRules))
        m_failRules.add(rule);
    m_broker = std::make_unique<DevStompBroker>(m_failRules, m_journal);
    connect(m_broker.get(), &DevStompBroker::subscribed, this, &DevService::onSubscribed);
    m_http = std::make_unique<DevHttpFront>(m_failRules, m_journal);
    m_http->setHandler([this](const DevHttpCall& call) { return dispatch(call); });
    m_http->setAuthProbe([this](const DevHttpCall& call) { return authOf(call); });
    // A WebSocket upgraded on the HTTP port goes straight to the broker, the same as one accepted
    // by the separate /ws server.
    m_http->setSocketSink([this](QWebSocket* socket) { m_broker->accept(socket); });
    addRoutes();
    addAccountRoutes();
    m_google.setDenying(m_options.googleDeny);
}

DevService::~DevService()
{
    // The broker closes its sockets before the servers they came through go.
    m_broker.reset();
    // Only a file this process wrote successfully is removed, so a failed write never deletes a
    // file that was already there.
    if (m_wrotePortsFile)
        QFile::remove(m_options.portsFile);
}

bool DevService::start(QString* error)
{
    // A result of 0 is taken as failure. Otherwise it is the bound port, which differs from the
    // requested one when 0 asked the system to pick.
    m_httpPort = m_http->listen(QHostAddress::LocalHost, m_options.httpPort);
    if (m_httpPort == 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.httpPort);
        return false;
    }
    // Without --ws-port the push channel is the /ws path on the HTTP port, so the two ports are
    // equal.
    m_wsPort = m_httpPort;
    if (m_options.wsPort) {
        m_wsServer = std::make_unique<QWebSocketServer>(QStringLiteral("korvalent-devservice"), QWebSocketServer::NonSecureMode);
        if (!m_wsServer->listen(QHostAddress::LocalHost, *m_options.wsPort)) {
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(*m_options.wsPort).arg(m_wsServer->errorString());
            return false;
        }
        // Reads the port back, because "--ws-port 0" lets the system choose it.
        m_wsPort = m_wsServer->serverPort();
        // The fail rules of "/ws" refuse the handshake here as they refuse the upgrade on the
        // HTTP port.
        connect(m_wsServer.get(), &QWebSocketServer::originAuthenticationRequired, this,
                [this](QWebSocketCorsAuthenticator* authenticator) {
                    const auto rule = m_failRules.match(kPushChannel);
                    // Only the "down" and "500" modes refuse the handshake. Other modes let the
                    // connection through; they can still be applied later by the broker, which
                    // shares the same rules.
                    if (rule && (rule->mode == DevFailRule::Mode::down || rule->mode == DevFailRule::Mode::status500)) {
                        DevLog::line(QStringLiteral("WS handshake refused (fail %1)").arg(rule->text()));
                        authenticator->setAllowed(false);
                    }
                });
        connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, [this] {
            while (m_wsServer->hasPendingConnections()) {
                QWebSocket* socket = m_wsServer->nextPendingConnection();
                // The separate server accepts any path, so anything other than /ws is closed with
                // a policy-violation code and freed later, because it is still inside the server's
                // signal.
                if (socket->requestUrl().path() != kPushChannel) {
                    DevLog::line(QStringLiteral("WS refused %1: the push channel is at /ws").arg(socket->requestUrl().path()));
                    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
                    socket->deleteLater();
                    continue;
                }
                m_broker->accept(socket);
            }
        });
    }
    DevLog::line(QStringLiteral("korvalent-devservice listening: REST %1, configuration %2/config, push channel %3")
                     .arg(baseUrl(), baseUrl(), wsUrl()));
    for (const DevFailRule& rule : m_failRules.rules())
        DevLog::line(QStringLiteral("fail rule in force: %1").arg(rule.text()));
    // The ports file is written only after every listener is bound, so the ports it lists are the
    // real ones.
    if (!m_options.portsFile.isEmpty())
        writePortsFile();
    return true;
}

QString DevService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString DevService::wsUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_wsPort);
}

QStringList DevService::mirrorUrls() const
{
    QStringList urls;
    for (int n = 1; n <= kMirrorCount; ++n)
        urls << QStringLiteral("%1/config/%2").arg(baseUrl()).arg(n);
    return urls;
}

void DevService::writePortsFile()
{
    const QJsonObject ports{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("httpPort"), m_httpPort},
                            {QStringLiteral("wsPort"), m_wsPort},
                            {QStringLiteral("baseUrl"), baseUrl()},
                            {QStringLiteral("configUrl"), baseUrl() + QStringLiteral("/config")},
                            {QStringLiteral("mirrors"), mirrorUrls().join(QLatin1Char(','))},
                            {QStringLiteral("wsUrl"), wsUrl()},
                            {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    // Written whole or not at all: a script that sees the file can read every port.
    QSaveFile file(m_options.portsFile);
    // QSaveFile writes to a temporary file and replaces the target only on commit. Any failure
    // leaves m_wrotePortsFile false, so the destructor will not remove the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(ports).toJson()) < 0 || !file.commit()) {
        DevLog::line(QStringLiteral("cannot write the ports file %1").arg(m_options.portsFile));
        return;
    }
    m_wrotePortsFile = true;
}

QString DevService::assistantTopic() const
{
    // The user id is lower-cased for the chat topic, so the subscriber has to use the lower-case
    // form too.
    return kAssistantTopic + m_accounts.userId().toLower();
}

QString DevService::qrTopic(const QString& id)
{
    return kQrTopic + id;
}

void DevService::pushAssistantMessage(const QString& text)
{
    // The message is added to the chat history first and then pushed, so a client that connects
    // later still finds it in the history.
    const QJsonObject message = m_chat.addAssistantMessage(text);
    // The chat channel carries a JSON string whose content is the message's JSON.
    const QString inner = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // Builds a JSON string literal by putting the text in a one-element array and cutting off the
    // brackets. For example, the message {"id":"7"} becomes ["{\"id\":\"7\"}"] and is published as
    // "{\"id\":\"7\"}".
    const QByteArray wrapped = QJsonDocument(QJsonArray{inner}).toJson(QJsonDocument::Compact);
    m_broker->publish(assistantTopic(), wrapped.mid(1, wrapped.size() - 2));
    // Also when nobody listens: the message stays in the history all the same.
    DevLog::line(QStringLiteral("assistant message %1 added to the history and pushed")
                     .arg(message.value(QStringLiteral("id")).toString()));
}

bool DevService::confirmQr(const QString& id)
{
    // An empty id picks the newest pending QR sign-in; if none is pending, `which` is also empty
    // and the "no sign-in is waiting" line is logged.
    const QString which = id.isEmpty() ? m_accounts.latestPendingQr() : id;
    const auto qr = m_accounts.confirmQr(which);
    if (!qr) {
        DevLog::line(which.isEmpty() ? QStringLiteral("QR: no sign-in is waiting")
                                     : QStringLiteral("QR: no sign-in %1").arg(which));
        return false;
    }
    // Only the first 12 characters of the device id go into the log.
    DevLog::line(QStringLiteral("QR %1 confirmed for device %2").arg(qr->id, qr->deviceId.left(12)));
    deliverQr(*qr);
    return true;
}

void DevService::deliverQr(const DevAccounts::QrSignIn& qr)
{
    // Tokens for a QR sign-in are published at most once.
    if (qr.delivered)
        return;
    const QString topic = qrTopic(qr.id);
    // With no subscriber, the sign-in is left undelivered; `onSubscribed` sends it when the client
    // subscribes to the topic.
    if (m_broker->subscriberCount(topic) == 0) {
        DevLog::line(QStringLiteral("QR %1: nobody listens yet; the answer goes out on subscription").arg(qr.id));
        return;
    }
    const QJsonObject body{{QStringLiteral("token"), qr.tokens.token},
                           {QStringLiteral("refreshToken"), qr.tokens.refreshToken}};
    m_broker->publish(topic, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Marked only after publishing, so a sign-in whose answer never went out stays in the
    // undelivered list.
    m_accounts.markQrDelivered(qr.id);
}

void DevService::onSubscribed(const QString& destination)
{
    // Only QR answer topics matter here. The id is whatever follows the prefix, for example
    // "/topic/qrauth/response/abc" gives "abc".
    if (!destination.startsWith(kQrTopic))
        return;
    const QString id = destination.mid(kQrTopic.size());
    for (const DevAccounts::QrSignIn& qr : m_accounts.undeliveredConfirmedQr()) {
        if (qr.id == id) {
            // After the SUBSCRIBE has been handled, so the MESSAGE follows its RECEIPT.
            QTimer::singleShot(0, this, [this, id] {
                // The sign-in is looked up again when the timer fires, and deliverQr returns early
                // if it was delivered in the meantime, so a second subscription does not send the
                // tokens twice.
                const auto current = m_accounts.confirmQr(id);
                if (current)
                    deliverQr(*current);
            });
        }
    }
}

void DevService::dropSockets()
{
    // The count is taken before dropping, so the log shows how many connections were dropped.
    DevLog::line(QStringLiteral("dropping %1 push-channel connection(s)").arg(m_broker->sessionCount()));
    m_broker->dropAll();
}

void DevService::runCommand(const QString& line)
{
    const QString trimmed = line.trimmed();
    const QString name = trimmed.section(QLatin1Char(' '), 0, 0);
    const QString rest = trimmed.section(QLatin1Char(' '), 1).trimmed();
    if (name.isEmpty())
        return;
    if (name == QLatin1String("help")) {
        for (const QString& help : helpText().split(QLatin1Char('\n')))
            DevLog::line(help);
    } else if (name == QLatin1String("qr-confirm")) {
        confirmQr(rest);
    } else if (name == QLatin1String("push-message")) {
        pushAssistantMessage(rest);
    } else if (name == QLatin1String("drop-sockets")) {
        dropSockets();
    } else if (name == QLatin1String("fail")) {
        if (rest.isEmpty()) {
            DevLog::line(m_failRules.rules().isEmpty() ? QStringLiteral("no fail rule in force") : QStringLiteral("fail rules in force:"));
            for (const DevFailRule& rule : m_failRules.rules())
                DevLog::line(QStringLiteral("  ") + rule.text());
        } else if (rest == QLatin1String("off") || rest.startsWith(QLatin1String("off:"))) {
            // mid(4) skips "off" or "off:", so plain "off" passes an empty path to clear, while
            // "off:/ws" passes "/ws".
            m_failRules.clear(rest.mid(4));
            DevLog::line(QStringLiteral("fail rules cleared%1").arg(rest.size() > 4 ? QStringLiteral(" for ") + rest.mid(4) : QString()));
        } else {
            QString why;
            const auto rule = DevFailRule::parse(rest, &why);
            if (rule) {
                m_failRules.add(*rule);
                DevLog::line(QStringLiteral("fail rule added: %1").arg(rule->text()));
            } else {
                DevLog::line(QStringLiteral("fail: ") + why);
            }
        }
    } else if (name == QLatin1String("require-update")) {
        // "off" clears the requirement; anything else must parse as a version, or the current
        // setting stays unchanged.
        if (rest != QLatin1String("off") && QVersionNumber::fromString(rest).isNull()) {
            DevLog::line(QStringLiteral("require-update: not a version: %1").arg(rest));
            return;
        }
        // Changes the copy in m_options, which later requests read, so it takes effect without a
        // restart.
        m_options.requireUpdate = rest == QLatin1String("off") ? QString() : rest;
        DevLog::line(m_options.requireUpdate.isEmpty() ? QStringLiteral("no update is required")
                                                       : QStringLiteral("clients below %1 must update").arg(rest));
    } else if (name == QLatin1String("google-deny")) {
        if (rest != QLatin1String("on") && rest != QLatin1String("off")) {
            DevLog::line(QStringLiteral("google-deny: on or off"));
            return;
        }
        m_google.setDenying(rest == QLatin1String("on"));
        DevLog::line(m_google.denying() ? QStringLiteral("Google sign-ins are denied") : QStringLiteral("Google sign-ins are approved at once"));
    } else if (name == QLatin1String("status")) {
        DevLog::line(QStringLiteral("REST %1, push channel %2, mirrors %3").arg(baseUrl(), wsUrl(), mirrorUrls().join(QLatin1Char(','))));
        // The last count is the journal size, that is, every request and frame recorded so far.
        DevLog::line(QStringLiteral("user %1 (chat topic %2), %3 token(s) issued, %4 push connection(s), %5 request(s)/frame(s) received")
                         .arg(m_accounts.userId(), assistantTopic())
                         .arg(m_accounts.tokenCount())
                         .arg(m_broker->sessionCount())
                         .arg(m_journal.size()));
    } else if (name == QLatin1String("quit")) {
        // The service only emits the signal; ending the program is left to whoever is connected to
        // it.
        emit quitRequested();
    } else {
        DevLog::line(QStringLiteral("unknown command \"%1\"; type help").arg(name));
    }
}
