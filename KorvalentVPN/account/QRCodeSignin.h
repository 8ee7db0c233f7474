#pragma once

#include "stomp/StompClient.h"
#include "stomp/StompClientDelegate.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// The QR sign-in's own push channel. The profile screen asks the service for a QR id, shows
// its picture and hands the id to `start`; this object then connects its STOMP client and
// subscribes to "/topic/qrauth/response/<id>". When another device confirms the code, the
// service answers there with {"token": "..."}, which becomes StoreVM's access token (its
// change effect stores it and loads the account).
//
// One client for the life of the process, connected again for every new id and never closed
// by the program. Only a MESSAGE on the current id's topic is believed: a token pushed on any
// other destination of the channel is dropped. Nothing here ever prints a token or a body.
//
// Main thread only; `start` may be called from anywhere.
class QRCodeSignin : public QObject, public StompClientDelegate
{
    Q_OBJECT
public:
    static QRCodeSignin& shared();

    // The channel's address, a setting of the build (KORVALENT_QR_WS_URL): wss, or ws on
    // 127.0.0.1 only. Anything else leaves the object without a client: QR sign-in then
    // never connects.
    static QUrl url();
    static inline const QString topicPrefix = QStringLiteral("/topic/qrauth/response/");

    StompClient* client() const { return m_client.get(); }
    // The current QR id; none at first and after the channel dropped.
    std::optional<QString> id() const { return m_id; }
    // Setting a value schedules `connect` on the event loop.
    void setId(std::optional<QString> id);

    // Stores the id on the event loop (from any thread).
    void start(const QString& id);
    // Connects the client: versions "1.1,1.2", no automatic reconnection, 5 s to open.
    void connect();
    // The token becomes StoreVM's access token, with its change effect.
    void saveToken(const QString& token);

    void onConnect(StompClient& client, StompConnectType type) override;
    void onDisconnect(StompClient& client, StompDisconnectType type) override;
    void onMessageReceived(StompClient& client, const StompBody& body, const QString& messageId,
                           const QString& destination, const StompHeaders& headers) override;
    void onReceipt(StompClient&, const QString&) override {}
    void onError(StompClient&, const QString&, const std::optional<QString>&, const std::optional<QString>&,
                 StompErrorType) override {}
    void onSocketEvent(const QString&, const QString&) override {}

    // Tests: a fresh shared instance whose client talks to `url`.
    static void resetSharedForTests(const QUrl& url);

private:
    explicit QRCodeSignin(const QUrl& url);
    ~QRCodeSignin() override;

    void takeTextReply(const QString& body);

    std::unique_ptr<StompClient> m_client;
    std::optional<QString> m_id;
};
