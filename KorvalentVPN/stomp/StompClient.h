#pragma once

#include "stomp/StompClientDelegate.h"
#include "stomp/StompFrame.h"
#include "stomp/StompSocket.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class NetworkReachability;

// One STOMP 1.1/1.2 session over a WebSocket to one endpoint: the push channel of the support
// chat and of the QR sign-in each have one, for the life of the process.
//
// Nothing is returned to callers: a frame refused in the wrong status, an unreadable frame and
// every socket or STOMP failure become log lines (printed only with `enableLogging` on) and
// delegate calls. The client lives on one thread (the main thread here); its socket, timers and
// reachability monitor are its children and deliver their events there, so moving the client
// with moveToThread moves all of them. No STOMP heart-beat is negotiated: WebSocket pings sent
// while the client itself is silent are the only keep-alive.
//
// With `autoReconnect` on, every end of the socket that the client did not ask for (a socket
// error, a close by the broker, an ERROR frame) starts the 3 s reconnect timer; only
// `disconnect` and the receipt of the graceful DISCONNECT count as asked for. An ERROR frame
// ends the session: the socket is dropped and the next connect opens a fresh one. Every MESSAGE
// that asks for an acknowledgement gets its ACK once the delegate has had it: with the "ack"
// header's id (STOMP 1.2), or, when the session is not 1.2, with "message-id" and
// "subscription" for a subscription of ours in a client mode (STOMP 1.1). The "version" of
// CONNECTED is the only header of that frame the client reads.
class StompClient : public QObject
{
    Q_OBJECT
public:
    explicit StompClient(const QUrl& host,
                         const std::optional<StompHeaders>& connectionHeaders = std::nullopt,
                         QObject* parent = nullptr);
    ~StompClient() override;

    QUrl host() const { return m_host; }
    std::optional<StompHeaders> connectionHeaders() const { return m_connectionHeaders; }
    // The "accept-version" of the CONNECT frame; every connect that opens a socket sets it.
    QString acceptVersion() const { return m_acceptVersion; }
    StompConnectionStatus status() const { return m_status; }
    StompConnectionStatus connectionStatus() const { return m_status; }
    bool isConnected() const { return m_status == StompConnectionStatus::fullyConnected; }
    // The reachability monitor's last verdict; reconnect attempts wait while it is false.
    bool hostIsReachabile() const { return m_hostIsReachabile; }
    double pingInterval() const { return m_pingInterval; }
    bool autoPingEnabled() const { return m_autoPingEnabled; }
    bool isReconnectScheduled() const { return m_reconnectScheduler.isActive(); }
    NetworkReachability* reachability() const { return m_reachability; }

    StompClientDelegate* delegate() const { return m_delegate; }
    void setDelegate(StompClientDelegate* delegate) { m_delegate = delegate; }
    bool enableLogging() const { return m_enableLogging; }
    void setEnableLogging(bool on) { m_enableLogging = on; }
    // Whether an end of the socket the client did not ask for starts the 3 s reconnect timer.
    bool autoReconnect() const { return m_autoReconnect; }
    void setAutoReconnect(bool on) { m_autoReconnect = on; }

    // Stores `autoReconnect`. With the socket open but no STOMP session (socketConnected) it
    // only sends CONNECT again, keeping the old accept version. Otherwise it opens a new socket
    // to `host` in place of the current one (which is released, not closed), with `timeout`
    // seconds to open, and the status becomes connecting; CONNECT follows when it opens.
    void connect(const QString& acceptVersion, bool autoReconnect, double timeout);
    // Stops the automatic ping, the reconnect timer and the reachability notifications. Not
    // forced: sends DISCONNECT with the receipt "disconnect/safe" (only a fully connected
    // client can), and the socket closes when that receipt arrives. Forced: drops the socket
    // at once, without a DISCONNECT frame.
    void disconnect(bool force);

    void subscribe(const QString& destination, StompAckMode ackMode,
                   const StompHeaders& headers = {});
    void unsubscribe(const QString& destination, const StompHeaders& headers = {});
    // SEND with a text body, "content-type" "text/plain" unless the headers give one.
    void send(const QString& destination, const QString& body,
              const std::optional<QString>& receiptId = std::nullopt, const StompHeaders& headers = {});
    void send(const QString& destination, const char* body,
              const std::optional<QString>& receiptId = std::nullopt, const StompHeaders& headers = {});
    // SEND with a bytes body (base64 on the wire).
    void send(const QString& destination, const QByteArray& body,
              const std::optional<QString>& receiptId = std::nullopt, const StompHeaders& headers = {});
    // SEND with a JSON body as UTF-8 text and "content-type" "application/json;charset=UTF-8".
    // Dates are the caller's to encode. An undefined value cannot be encoded: the frame then
    // goes out without a body and with the headers as given.
    void send(const QString& destination, const QJsonValue& body,
              const std::optional<QString>& receiptId = std::nullopt, const StompHeaders& headers = {});
    void ack(const QString& messageId, const std::optional<QString>& transaction = std::nullopt);
    void nack(const QString& messageId, const std::optional<QString>& transaction = std::nullopt);
    void begin(const QString& transactionId);
    void commit(const QString& transactionId);
    void abort(const QString& transactionId);

    // One WebSocket ping frame while the socket is open; `completion` runs once it is written.
    void ping(const QByteArray& data = {}, std::function<void()> completion = {});
    // A ping goes out after `period` seconds without an outgoing frame or ping, while the
    // socket is open. A disconnect or the socket's disconnected event pauses it; every socket
    // that opens afterwards re-arms it, until disableAutoPing.
    void enableAutoPing(double period);
    void disableAutoPing();

    // Every event of the current socket. Public so that tests can play the events QWebSocket
    // never reports (viability, reconnect suggestions, cancellation, received pings).
    void handleSocketEvent(const StompSocketEvent& event);
    // Every received text message, in any status.
    void processFrame(const QString& text);

    // The receipt id of the graceful DISCONNECT; its RECEIPT closes the socket.
    static inline const QString disconnectReceipt = QStringLiteral("disconnect/safe");

    // The case name of a status, as log lines show it.
    static QString statusName(StompConnectionStatus status);

private:
    enum class LogLevel { info, socketError, stompError };

    void initReachability();
    void sendConnectFrame();
    void sendDisconnectFrame();
    void sendFrame(const StompFrame<StompRequestFrame>& frame);
    void sendSend(const StompBody& body, StompHeaders headers);
    void scheduleAutoPing();
    void pauseAutoPing();
    void autoPingTick();
    void scheduleReconnect();
    // After an end of the socket: reconnects when that is wanted and the end was not asked for.
    void reconnectUnlessAsked();
    void acknowledge(const StompHeaders& headers);
    void reconnectTick();
    void log(LogLevel level, const QString& text) const;

    const QUrl m_host;
    const std::optional<StompHeaders> m_connectionHeaders;
    QPointer<StompSocket> m_socket;
    QString m_acceptVersion = QStringLiteral("1.1,1.2");
    StompConnectionStatus m_status = StompConnectionStatus::socketDisconnected;
    QTimer m_reconnectScheduler;
    NetworkReachability* m_reachability = nullptr;
    // Written by the monitor's handlers and read by the reconnect tick, both on this thread.
    bool m_hostIsReachabile = true;
    QTimer m_pingTimer;
    double m_pingInterval = 10;
    bool m_autoPingEnabled = false;
    // The user's wish for the automatic ping, which outlives the pause of a dropped socket.
    bool m_autoPingWanted = false;
    StompClientDelegate* m_delegate = nullptr;
    bool m_enableLogging = false;
    bool m_autoReconnect = false;
    // Set by `disconnect` and the graceful DISCONNECT's receipt; every new socket clears it.
    bool m_closeRequested = false;
    // The "version" of the current session's CONNECTED (empty: 1.0 or not yet connected).
    QString m_sessionVersion;
    // The ack mode of each subscription id sent on the current socket.
    QHash<QString, StompAckMode> m_ackModes;
};
