#pragma once

#include "stomp/StompFrame.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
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

    QWebSocketServer* m_server = nullptr;
    QPointer<QWebSocket> m_client;
    QList<Frame> m_frames;
    quint16 m_port = 0;
    bool m_secure = false;
    int m_connectionCount = 0;
    int m_messageCount = 0;
};
