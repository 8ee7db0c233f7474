#pragma once

#include "stomp/StompFrame.h"

#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QWebSocket>
#include <optional>

// One event of a STOMP client's socket, with its payload.
struct StompSocketEvent {
    enum class Kind {
        connected,          // headers: what the handshake response exposes
        disconnected,       // text: the close reason; code: the close code
        text,               // text: one text message
        binary,             // data: one binary message
        pong,               // payload: the pong's data, when known
        ping,               // payload: the ping's data, when known
        error,              // error: the socket's description of the failure, when known
        viabilityChanged,   // flag: whether the connection is viable
        reconnectSuggested, // flag: whether reconnecting is suggested
        cancelled,
    };

    Kind kind = Kind::error;
    StompHeaders headers;
    QString text;
    int code = 0;
    QByteArray data;
    std::optional<QByteArray> payload;
    std::optional<QString> error;
    bool flag = false;

    static StompSocketEvent connected(const StompHeaders& headers = {});
    static StompSocketEvent disconnected(const QString& reason, int code);
    static StompSocketEvent textMessage(const QString& text);
    static StompSocketEvent binaryMessage(const QByteArray& data);
    static StompSocketEvent pong(std::optional<QByteArray> payload);
    static StompSocketEvent ping(std::optional<QByteArray> payload);
    static StompSocketEvent failure(std::optional<QString> description);
    static StompSocketEvent viabilityChanged(bool viable);
    static StompSocketEvent reconnectSuggested(bool suggested);
    static StompSocketEvent cancelled();
};

// The WebSocket under a StompClient: one connection attempt, its messages and its end, as
// StompSocketEvents on the thread the socket lives in.
//
// What the events mean here:
// - An attempt that fails (refused, TLS rejected, timed out, not allowed) ends in one `error`
//   and nothing else; an open socket that closes ends in `disconnected`, preceded by `error`
//   when the connection broke rather than closed.
// - A forced close ends the socket with `disconnected`, whether it had opened or not.
// - QWebSocket answers pings by itself and has no notion of viability, reconnect suggestions or
//   cancellation, so `ping`, `viabilityChanged`, `reconnectSuggested` and `cancelled` never
//   come from this class.
//
// TLS: the peer's certificate must chain to a CA the default SSL configuration trusts (the
// system's, unless a test added its own) and name the host; self-signed certificates are
// refused and no SSL error is ever ignored. No compression is negotiated (QWebSocket has none).
//
// A chat message or a sign-in answer is a few kilobytes: a message or frame larger than
// maxIncomingBytes is never read into memory; the socket closes with code 1009 (too big).
class StompSocket : public QObject
{
    Q_OBJECT
public:
    static constexpr quint64 maxIncomingBytes = 1024 * 1024;

    explicit StompSocket(QObject* parent = nullptr);
    ~StompSocket() override;

    // Starts the single connection attempt of this object. Only "wss", and "ws" to 127.0.0.1,
    // are opened; any other address is refused with an error event, as are attempts still not
    // open after `timeoutMs`.
    void open(const QNetworkRequest& request, int timeoutMs);

    void write(const QString& text);
    void ping(const QByteArray& payload);
    // The closing handshake with this close code.
    void close(int code);
    // Drops the connection at once, without a closing handshake.
    void forceClose();

    bool isOpen() const { return m_opened && !m_ended; }

Q_SIGNALS:
    void event(const StompSocketEvent& event);

private:
    void fail(const QString& description);

    QWebSocket m_socket;
    QTimer m_openTimer;
    bool m_opened = false;
    bool m_ended = false;
};
