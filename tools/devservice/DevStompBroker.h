#pragma once

#include "DevStompFrame.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class DevFailRules;
class DevJournal;
class QWebSocket;

// The push channel: a small STOMP 1.2 endpoint over WebSocket. It answers CONNECT with
// CONNECTED, keeps SUBSCRIBE/UNSUBSCRIBE per session, hands SEND to the subscribers of its
// destination, answers a "receipt" header with RECEIPT, closes on DISCONNECT after its
// RECEIPT, and answers a bad frame with ERROR and a close. The service publishes MESSAGE
// frames to every subscription of a destination.
class DevStompBroker : public QObject
{
    Q_OBJECT
public:
    DevStompBroker(const DevFailRules& failRules, DevJournal& journal, QObject* parent = nullptr);
    ~DevStompBroker() override;

    // Takes over an upgraded socket.
    void accept(QWebSocket* socket);

    // Sends a MESSAGE to every subscription of the destination; returns how many got it.
    int publish(const QString& destination, const QByteArray& body,
                const QString& contentType = QStringLiteral("application/json;charset=UTF-8"));
    int subscriberCount(const QString& destination) const;
    int sessionCount() const { return int(m_sessions.size()); }

    // Closes every socket at once, without a close handshake (a dropped connection).
    void dropAll();

Q_SIGNALS:
    // A session subscribed to the destination (after CONNECTED, so messages can follow).
    void subscribed(const QString& destination);

private:
    struct Subscription {
        QString destination;
        QString ack;
    };
    struct Session {
        QString id;
        QWebSocket* socket = nullptr;
        bool connected = false;
        bool closing = false;
        QHash<QString, Subscription> subscriptions; // by subscription id
    };

    void onMessage(QWebSocket* socket, const QByteArray& wire);
    void handle(Session& session, const DevStompFrame& frame);
    void sendFrame(Session& session, const DevStompFrame& frame);
    void sendReceipt(Session& session, const DevStompFrame& frame);
    void sendError(Session& session, const QString& message, const QString& detail, const QString& receiptId = QString());
    void connectSession(Session& session, const DevStompFrame& frame);
    void journal(const Session& session, const DevStompFrame& frame);
    void remove(QWebSocket* socket);

    const DevFailRules& m_failRules;
    DevJournal& m_journal;
    QHash<QWebSocket*, std::shared_ptr<Session>> m_sessions;
    qint64 m_nextSession = 1;
    qint64 m_nextMessage = 1;
};
