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
// One client for the life of the process, connected again for every new id, pinging while
// it is open. Only a MESSAGE on the current id's topic is believed: a token pushed on any
// other destination of the channel is dropped. Once anybody is signed in (by any road) the
// channel is closed and the id cleared, and a token that still arrives is ignored; a token
// that is empty, too long or holds other than token characters is dropped. When the channel
// ends while it waits for a confirmation and nobody is signed in (the broker closed it, an
// ERROR, a failed open), `channelLost` tells the profile screen to show a new code. Nothing
// here ever prints a token or a body.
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
    // Closes the channel (forced) and clears the id; nothing is lost by it.
    void stop();
    // A usable token becomes StoreVM's access token, with its change effect, unless somebody
    // is signed in already.
    void saveToken(const QString& token);

    // The period of the channel's automatic ping, as the chat channel's.
    static constexpr double pingIntervalSeconds = 3.0;

    void onConnect(StompClient& client, StompConnectType type) override;
    void onDisconnect(StompClient& client, StompDisconnectType type) override;
    void onMessageReceived(StompClient& client, const StompBody& body, const QString& messageId,
                           const QString& destination, const StompHeaders& headers) override;
    void onReceipt(StompClient&, const QString&) override {}
    void onError(StompClient& client, const QString&, const std::optional<QString>&, const std::optional<QString>&,
                 StompErrorType type) override;
    void onSocketEvent(const QString&, const QString&) override {}

    // Tests: a fresh shared instance whose client talks to `url`.
    static void resetSharedForTests(const QUrl& url);

Q_SIGNALS:
    // The channel ended, unasked, while a code was waiting and nobody was signed in.
    void channelLost();

private:
    void channelEnded();

    explicit QRCodeSignin(const QUrl& url);
    ~QRCodeSignin() override;

    void takeTextReply(const QString& body);

    std::unique_ptr<StompClient> m_client;
    std::optional<QString> m_id;
};
