#pragma once

#include "stomp/StompFrame.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocketServer>
#include <optional>

class QWebSocket;

// A STOMP broker for tests, on 127.0.0.1 only. It records every frame a client sends, answers
// CONNECT with CONNECTED (unless told not to), and lets the test push MESSAGE, RECEIPT and
// ERROR frames, or any text, to the most recent client, or end that client's connection.
//
//     FakeStompBroker broker;
//     QVERIFY(broker.listen());
//     client = new StompClient(broker.url());
//     ...
//     QTRY_COMPARE(broker.commands(), (QStringList{"CONNECT", "SUBSCRIBE"}));
//     broker.sendMessage("/topic/x", "{\"id\":1}");
class FakeStompBroker : public QObject
{
    Q_OBJECT
public:
    // A frame as the client sent it. `body` is the text between the blank line and the final
    // NUL; `raw` the whole text message.
    struct Frame {
        QString command;
        StompHeaders headers;
        QString body;
        QString raw;
    };

    explicit FakeStompBroker(QObject* parent = nullptr);
    ~FakeStompBroker() override;

    // Listens on 127.0.0.1 at `port` (0: a free port). With a TLS configuration (certificate
    // and key) it speaks wss. Listening again after stopListening reuses the given port.
    bool listen(quint16 port = 0, const std::optional<QSslConfiguration>& tls = std::nullopt);
    // Refuses new connections from now on; a connected client stays connected.
    void stopListening();
    quint16 port() const { return m_port; }
    // "ws://127.0.0.1:<port>/ws", or "wss://..." with TLS.
    QUrl url() const;

    // Whether CONNECT is answered with CONNECTED (the default).
    bool answerConnect = true;
    // The "version" of CONNECTED. With "1.2" a MESSAGE that needs an acknowledgement names it
    // in an "ack" header and an ACK names it in "id"; with "1.1" there is no "ack" header and
    // an ACK names the "message-id" and the "subscription".
    QString version = QStringLiteral("1.2");
    // Like a broker's consumer with a client ack mode: every MESSAGE sent while on waits for
    // its ACK, and each SUBSCRIBE to its destination (on any later connection) delivers the
    // unacknowledged ones again with "redelivered" "true", fresh ids and a fresh "ack".
    bool requireAck = false;
    // Above 0: the broker closes the client's socket (closing handshake) this many ms after
    // the last frame that client sent, counted from this call at the latest; 0 stops it.
    // QWebSocket does not report received pings, so here only STOMP frames keep a session
    // alive.
    void closeWhenIdle(int ms);
    // What follows the NUL of every frame the broker builds (CONNECTED, MESSAGE, RECEIPT,
    // ERROR): nothing by default; "\n" as many brokers send.
    QString afterNul;

    QList<Frame> frames() const { return m_frames; }
    QStringList commands() const;
    void clearFrames() { m_frames.clear(); }
    // WebSocket connections accepted so far.
    int connectionCount() const { return m_connectionCount; }
    bool hasClient() const;

    // To the most recent client. A MESSAGE carries "destination", "subscription" (the
    // destination) and a fresh "message-id", each replaced by `headers` where given there.
    void sendMessage(const QString& destination, const QString& body, const StompHeaders& headers = {});
    void sendReceipt(const QString& receiptId);
    // An ERROR with a "message" header when one is given.
    void sendError(const std::optional<QString>& message, const QString& body = {},
                   const StompHeaders& headers = {});
    // Any text, exactly as given, as one text message.
    void sendText(const QString& text);
    // Messages sent with requireAck on and not acknowledged yet.
    int unacknowledgedCount() const { return int(m_unacknowledged.size()); }

    // Ends the TCP connection without a closing handshake.
    void dropClient();
    // The closing handshake, started by the broker.
    void closeClient();

    // The wire text of a server frame: command, header lines, blank line, body, NUL.
    static QString frameText(const QString& command, const StompHeaders& headers, const QString& body = {});

Q_SIGNALS:
    void frameReceived(const FakeStompBroker::Frame& frame);
    void clientConnected();
    void clientDisconnected();

private:
    void accept();
    void receive(const QString& text);
    void sendFrame(const QString& text);
    // A MESSAGE with fresh ids; with requireAck it is (still) waiting for its ACK.
    void deliver(const QString& destination, const QString& body, StompHeaders headers);
    void takeAck(const Frame& frame);

    struct Pending {
        QString destination;
        QString body;
        StompHeaders headers; // as the test gave them
        QString ackId;        // the "ack" of the latest delivery (1.2)
        QString messageId;    // the "message-id" of the latest delivery
    };
    QList<Pending> m_unacknowledged;
    QTimer* m_idleTimer = nullptr;
    int m_idleCloseMs = 0;

    QWebSocketServer* m_server = nullptr;
    QPointer<QWebSocket> m_client;
    QList<Frame> m_frames;
    quint16 m_port = 0;
    bool m_secure = false;
    int m_connectionCount = 0;
    int m_messageCount = 0;
};
