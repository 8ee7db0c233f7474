/*
 * Implements StompClient. Every outgoing frame goes through sendFrame, which checks m_status,
 * serializes the frame, writes it to the current StompSocket and re-arms the ping timer. Socket
 * events reach handleSocketEvent through the connection made in connect. Two member timers share
 * the client: the ping timer drives autoPingTick, and the reconnect scheduler drives
 * reconnectTick, which calls connect again only while the reachability monitor last reported the
 * network as reachable. Each socket that connect opens starts with cleared per-socket state.
 */
#include "stomp/StompClient.h"

#include "platform/ConsoleLog.h"
#include "platform/NetworkReachability.h"
#include "stomp/StompHeaderBuilder.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <limits>

using Stomp::header;

namespace {
// The reconnect scheduler is not made single-shot here, so while the network stays unreachable it
// checks again every 3 s until something stops it.
constexpr int reconnectIntervalMs = 3000;

// Converts seconds to milliseconds, truncating and keeping at least 1: 0.0005 s gives 1, 2.5 s
// gives 2500, and huge values clamp to the int maximum.
int secondsToMs(double seconds)
{
    const double ms = seconds * 1000.0;
    if (!(ms >= 1.0)) // also NaN
        return 1;
    if (ms >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(ms);
}

// JSON text of any value, top-level strings and numbers included; none when undefined.
std::optional<QString> jsonText(const QJsonValue& value)
{
    if (value.isUndefined())
        return std::nullopt;
    // QJsonDocument takes only an array or an object, so the value is wrapped in a one-element
    // array and the brackets are cut off: "hi" gives ["hi"], which gives "hi" with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // "[" value "]"
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
}

StompClient::StompClient(const QUrl& host, const std::optional<StompHeaders>& connectionHeaders,
                         QObject* parent)
    : QObject(parent), m_host(host), m_connectionHeaders(connectionHeaders),
      m_reconnectScheduler(this), m_pingTimer(this)
{
    // Both timers are members with this as their parent, so they fire on the client's thread.
    QObject::connect(&m_reconnectScheduler, &QTimer::timeout, this, &StompClient::reconnectTick);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, &StompClient::autoPingTick);
    // Created here, before any connect, because disconnect, scheduleReconnect and reconnectTick
    // all use m_reachability without a null check.
    initReachability();
}

StompClient::~StompClient()
{
    // The socket goes with the client; its last events must not reach a half-destroyed one.
    if (m_socket)
        m_socket->disconnect(this);
}

QString StompClient::statusName(StompConnectionStatus status)
{
    switch (status) {
    case StompConnectionStatus::connecting:
        return QStringLiteral("connecting");
    case StompConnectionStatus::socketDisconnected:
        return QStringLiteral("socketDisconnected");
    case StompConnectionStatus::socketConnected:
        return QStringLiteral("socketConnected");
    case StompConnectionStatus::fullyConnected:
        return QStringLiteral("fullyConnected");
    }
    return {};
}

void StompClient::initReachability()
{
    m_reachability = NetworkReachability::create(this);
    // The handlers only record the verdict; a reconnect follows on the next reconnectTick, not
    // from the notification itself.
    m_reachability->whenReachable = [this] {
        log(LogLevel::info, QStringLiteral("Network IS reachable"));
        m_hostIsReachabile = true;
    };
    m_reachability->whenUnreachable = [this] {
        log(LogLevel::info, QStringLiteral("Network IS NOT reachable"));
        m_hostIsReachabile = false;
    };
}

void StompClient::connect(const QString& acceptVersion, bool autoReconnect, double timeout)
{
    m_autoReconnect = autoReconnect;
    // With the socket already open, the given accept version and timeout are not used; CONNECT
    // goes out with the stored m_acceptVersion.
    if (m_status == StompConnectionStatus::socketConnected) {
        sendConnectFrame();
        return;
    }
    // The time-out bounds the opening (StompSocket's own timer), not the life of the socket.
    const QNetworkRequest request(m_host);
    // Stored before the socket opens, because sendConnectFrame reads m_acceptVersion.
    m_acceptVersion = acceptVersion;

    if (m_socket) {
        // Detached first, so late events of the old socket never reach handleSocketEvent once the
        // new socket takes its place.
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    m_socket = new StompSocket(this);
    // While the status is connecting, sendFrame refuses every frame until a socket event moves the
    // status on.
    m_status = StompConnectionStatus::connecting;
    m_closeRequested = false;
    // Cleared so that acknowledge's 1.2 check and its ack-mode lookups see only the new socket's
    // session.
    m_sessionVersion.clear();
    m_ackModes.clear();
    QObject::connect(m_socket, &StompSocket::event, this, &StompClient::handleSocketEvent);
    m_socket->open(request, secondsToMs(timeout));
}

void StompClient::disconnect(bool force)
{
    // pauseAutoPing instead of disableAutoPing, so m_autoPingWanted survives for a later socket.
    pauseAutoPing();
    m_reconnectScheduler.stop();
    m_reachability->stopNotifier();
    // Set before anything is sent or closed, so the end that follows is not taken as unasked by
    // reconnectUnlessAsked.
    m_closeRequested = true;
    if (!force) {
        // Goes through sendFrame, so unless the client is fully connected the frame is logged and
        // dropped, and the socket stays open with the close marked as requested.
        sendDisconnectFrame();
        return;
    }
    if (m_socket)
        m_socket->forceClose();
}

void StompClient::sendConnectFrame()
{
    StompHeaders headers{{header(StompCommonHeader::acceptVersion), m_acceptVersion}};
    if (m_connectionHeaders) {
        for (auto it = m_connectionHeaders->cbegin(); it != m_connectionHeaders->cend(); ++it)
            headers.insert(it.key(), it.value());
    }
    sendFrame(StompFrame(StompRequestFrame::connect, headers));
}

void StompClient::sendDisconnectFrame()
{
    sendFrame(StompFrame(StompRequestFrame::disconnect,
                         {{header(StompCommonHeader::receipt), disconnectReceipt}}));
}

void StompClient::subscribe(const QString& destination, StompAckMode ackMode,
                            const StompHeaders& headers)
{
    // The destination doubles as the subscription id, as in unsubscribe. Caller headers are
    // inserted afterwards and may replace the id.
    StompHeaders all{{header(StompCommonHeader::destination), destination},
                     {header(StompCommonHeader::id), destination},
                     {header(StompCommonHeader::ack), Stomp::rawValue(ackMode)}};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        all.insert(it.key(), it.value());
    // The ack mode is keyed by the id in the final headers, not by the destination, so it matches
    // the "subscription" header that acknowledge looks up.
    m_ackModes.insert(all.value(header(StompCommonHeader::id)), ackMode);
    sendFrame(StompFrame(StompRequestFrame::subscribe, all));
}

void StompClient::unsubscribe(const QString& destination, const StompHeaders& headers)
{
    StompHeaders all{{header(StompCommonHeader::id), destination}};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        all.insert(it.key(), it.value());
    sendFrame(StompFrame(StompRequestFrame::unsubscribe, all));
}

void StompClient::sendSend(const StompBody& body, StompHeaders headers)
{
    // The headers are moved into the frame, and the body is attached afterwards.
    StompFrame frame(StompRequestFrame::send, std::move(headers));
    frame.body = body;
    sendFrame(frame);
}

void StompClient::send(const QString& destination, const QString& body,
                       const std::optional<QString>& receiptId, const StompHeaders& headers)
{
    StompHeaders all = StompHeaderBuilder::sendHeaders(destination, receiptId, headers);
    const QString contentType = header(StompCommonHeader::contentType);
    // "text/plain" is added only when the caller gave no content type; the bytes overload adds
    // none.
    if (!all.contains(contentType))
        all.insert(contentType, QStringLiteral("text/plain"));
    sendSend(body, all);
}

void StompClient::send(const QString& destination, const char* body,
                       const std::optional<QString>& receiptId, const StompHeaders& headers)
{
    send(destination, QString::fromUtf8(body), receiptId, headers);
}

void StompClient::send(const QString& destination, const QByteArray& body,
                       const std::optional<QString>& receiptId, const StompHeaders& headers)
{
    sendSend(body, StompHeaderBuilder::sendHeaders(destination, receiptId, headers));
}

void StompClient::send(const QString& destination, const QJsonValue& body,
                       const std::optional<QString>& receiptId, const StompHeaders& headers)
{
    StompHeaders all = StompHeaderBuilder::sendHeaders(destination, receiptId, headers);
    StompBody encoded;
    // Only an undefined value has no text; a JSON null is sent as the body "null" with the JSON
    // content type.
    if (const std::optional<QString> text = jsonText(body)) {
        encoded = *text;
        all.insert(header(StompCommonHeader::contentType),
                   QStringLiteral("application/json;charset=UTF-8"));
    }
    sendSend(encoded, all);
}

void StompClient::ack(const QString& messageId, const std::optional<QString>& transaction)
{
    StompHeaders headers{{header(StompCommonHeader::id), messageId}};
    if (transaction)
        headers.insert(header(StompCommonHeader::transaction), *transaction);
    sendFrame(StompFrame(StompRequestFrame::ack, headers));
}

void StompClient::nack(const QString& messageId, const std::optional<QString>& transaction)
{
    StompHeaders headers{{header(StompCommonHeader::id), messageId}};
    if (transaction)
        headers.insert(header(StompCommonHeader::transaction), *transaction);
    sendFrame(StompFrame(StompRequestFrame::nack, headers));
}

void StompClient::begin(const QString& transactionId)
{
    sendFrame(StompFrame(StompRequestFrame::begin,
                         {{header(StompCommonHeader::transaction), transactionId}}));
}

void StompClient::commit(const QString& transactionId)
{
    sendFrame(StompFrame(StompRequestFrame::commit,
                         {{header(StompCommonHeader::transaction), transactionId}}));
}

void StompClient::abort(const QString& transactionId)
{
    sendFrame(StompFrame(StompRequestFrame::abort,
                         {{header(StompCommonHeader::transaction), transactionId}}));
}

// The sending gate: a frame goes out only on a STOMP session, or CONNECT on an open socket.
// A refused frame is logged and dropped, never queued.
void StompClient::sendFrame(const StompFrame<StompRequestFrame>& frame)
{
    // A frame with no command logs an empty name.
    const QString command = frame.name ? Stomp::rawValue(*frame.name) : QString();
    switch (m_status) {
    case StompConnectionStatus::connecting:
    case StompConnectionStatus::socketDisconnected:
        log(LogLevel::info, QStringLiteral("Unable to send frame ") + command
                                + QStringLiteral(": Invalid state: ") + statusName(m_status));
        return;
    case StompConnectionStatus::socketConnected:
        // On an open socket without a session, only CONNECT passes.
        if (frame.name != StompRequestFrame::connect) {
            log(LogLevel::info, QStringLiteral("Unable to send frame ") + command
                                    + QStringLiteral(": Stomp is not connected!"));
            return;
        }
        break;
    case StompConnectionStatus::fullyConnected:
        break;
    }
    const QString wire = frame.serialize();
    if (m_enableLogging) {
        // The password of a CONNECT never reaches the log.
        const QString passcode = QStringLiteral("passcode");
        QString logged = wire;
        if (frame.headers.contains(passcode)) {
            // A masked copy is used only for the log; the wire text keeps the real passcode.
            StompFrame<StompRequestFrame> masked = frame;
            masked.headers.insert(passcode, QStringLiteral("<hidden>"));
            logged = masked.serialize();
        }
        log(LogLevel::info, QStringLiteral("Stomp: Sending...\n") + logged + QLatin1Char('\n'));
    }
    // m_socket is a QPointer and may be null; the frame is then not written, yet the ping timer is
    // still re-armed.
    if (m_socket)
        m_socket->write(wire);
    scheduleAutoPing();
}

void StompClient::ping(const QByteArray& data, std::function<void()> completion)
{
    // Unlike sendFrame, a ping needs only an open socket, not a STOMP session.
    if (m_status != StompConnectionStatus::socketConnected
        && m_status != StompConnectionStatus::fullyConnected) {
        log(LogLevel::info, QStringLiteral("Stomp: Unable to send `ping`. Socket is not connected!"));
        return;
    }
    if (m_socket)
        m_socket->ping(data);
    log(LogLevel::info, QStringLiteral("Stomp: Ping sent!"));
    scheduleAutoPing();
    if (completion)
        QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
}

void StompClient::enableAutoPing(double period)
{
    m_pingInterval = period;
    m_autoPingWanted = true;
    m_autoPingEnabled = true;
    // Starts the timer at once in any status; autoPingTick's ping refuses to send while the socket
    // is not open.
    m_pingTimer.start(secondsToMs(m_pingInterval));
}

void StompClient::disableAutoPing()
{
    m_autoPingWanted = false;
    pauseAutoPing();
}

// Off until the next socket opens: idle brokers close a session that never pings.
void StompClient::pauseAutoPing()
{
    m_autoPingEnabled = false;
    m_pingTimer.stop();
}

// Re-arms the ping timer after every frame written and every ping sent, so that a ping goes
// out only after a full period of silence from this side.
void StompClient::scheduleAutoPing()
{
    if (m_autoPingEnabled)
        m_pingTimer.start(secondsToMs(m_pingInterval));
}

void StompClient::autoPingTick()
{
    // A ping with no data and no completion; ping itself re-arms the timer.
    ping();
}

void StompClient::scheduleReconnect()
{
    // Stopping first restarts the countdown, so repeated ends of the socket leave one pending 3 s
    // attempt.
    m_reconnectScheduler.stop();
    m_reachability->startNotifier(); // a monitor that cannot start leaves the last verdict
    m_reconnectScheduler.start(reconnectIntervalMs);
}

void StompClient::reconnectUnlessAsked()
{
    if (m_autoReconnect && !m_closeRequested)
        scheduleReconnect();
}

// STOMP 1.2 names the acknowledgement in the MESSAGE's "ack" header; a 1.1 broker sends none
// and wants the message id and the subscription of a subscription in a client mode.
void StompClient::acknowledge(const StompHeaders& headers)
{
    // When an "ack" header is present, an empty value sends nothing and the 1.1 path is skipped.
    const auto ackId = headers.constFind(header(StompCommonHeader::ack));
    if (ackId != headers.cend()) {
        if (!ackId.value().isEmpty())
            sendFrame(StompFrame(StompRequestFrame::ack, {{header(StompCommonHeader::id), ackId.value()}}));
        return;
    }
    if (m_sessionVersion == QLatin1String("1.2"))
        return; // a 1.2 broker names every acknowledgement it wants
    const QString subscription = headers.value(header(StompCommonHeader::subscription));
    const QString messageId = headers.value(header(StompCommonHeader::messageId));
    const auto mode = m_ackModes.constFind(subscription);
    // For example, a MESSAGE for a subscription made with the auto ack mode, or for an id this
    // socket never subscribed, gets no ACK.
    if (mode == m_ackModes.cend() || mode.value() == StompAckMode::auto_ || messageId.isEmpty())
        return;
    sendFrame(StompFrame(StompRequestFrame::ack, {{header(StompCommonHeader::messageId), messageId},
                                                   {header(StompCommonHeader::subscription), subscription}}));
}

void StompClient::reconnectTick()
{
    // Automatic reconnection switched off meanwhile: nothing more to retry.
    if (!m_autoReconnect) {
        // Both are stopped, so the timer does not keep ticking after automatic reconnection has
        // been switched off.
        m_reconnectScheduler.stop();
        m_reachability->stopNotifier();
        return;
    }
    if (m_hostIsReachabile)
        connect(QStringLiteral("1.1,1.2"), m_autoReconnect, 5.0);
    else
        log(LogLevel::info, QStringLiteral("Network is not reachable. Ignore connecting!"));
}

void StompClient::log(LogLevel level, const QString& text) const
{
    if (!m_enableLogging)
        return;
    QString levelText;
    switch (level) {
    case LogLevel::info:
        levelText = QStringLiteral("INFO");
        break;
    case LogLevel::socketError:
        levelText = QStringLiteral("SOCKET ERROR");
        break;
    case LogLevel::stompError:
        levelText = QStringLiteral("STOMP ERROR");
        break;
    }
    // The timestamp is local time, to the second.
    ConsoleLog::print(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                      + QStringLiteral(" StompClient [") + levelText + QStringLiteral("]:\t ") + text);
}
