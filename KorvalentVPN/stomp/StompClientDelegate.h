#pragma once

#include "stomp/StompFrame.h"

#include <QString>
#include <optional>

class StompClient;

// Where the client's connection stands. The case names appear in log lines.
enum class StompConnectionStatus {
    connecting,         // a socket is being opened
    socketDisconnected, // no usable socket
    socketConnected,    // the socket is open, the STOMP session is not (yet, or no longer) up
    fullyConnected,     // CONNECTED received
};

// What has connected: the socket, or the STOMP session.
enum class StompConnectType { toSocketEndpoint, toStomp };

// Who ended the connection: the socket, or the graceful STOMP disconnect.
enum class StompDisconnectType { fromSocket, fromStomp };

// Where an error comes from: the socket, or an ERROR frame.
enum class StompErrorType { fromSocket, fromStomp };

// What a user of a StompClient hears from it.
//
// The client calls its delegate on the thread the client lives in (the main thread in this
// program), from inside its own event handling, and only while a delegate is set. A delegate
// may call back into the client (subscribe on connect, connect again on error) from any of
// these calls. The client does not own its delegate: the delegate outlives the client or
// clears itself with `StompClient::setDelegate(nullptr)` first.
class StompClientDelegate
{
public:
    virtual ~StompClientDelegate() = default;

    // The socket opened (`toSocketEndpoint`; CONNECT goes out right after this call) or the
    // server's CONNECTED frame arrived (`toStomp`).
    virtual void onConnect(StompClient& client, StompConnectType type) = 0;

    // An open socket closed (`fromSocket`), or the RECEIPT of the graceful DISCONNECT arrived
    // (`fromStomp`; the client closes the socket right after this call).
    virtual void onDisconnect(StompClient& client, StompDisconnectType type) = 0;

    // A MESSAGE frame, in any status. A body that is strict base64 arrives as bytes, any other
    // as text. The message id and destination are the empty text when the frame lacks them.
    virtual void onMessageReceived(StompClient& client, const StompBody& body,
                                   const QString& messageId, const QString& destination,
                                   const StompHeaders& headers) = 0;

    // A RECEIPT frame with its "receipt-id".
    virtual void onReceipt(StompClient& client, const QString& receiptId) = 0;

    // An ERROR frame with a "message" header (`fromStomp`: the message, the body when it is
    // text, the frame's "receipt-id"), or a failure of the socket (`fromSocket`: "Socket Error"
    // and the socket's description of the failure).
    virtual void onError(StompClient& client, const QString& briefDescription,
                         const std::optional<QString>& fullDescription,
                         const std::optional<QString>& receiptId, StompErrorType type) = 0;

    // The socket's viability changed, it suggests reconnecting, or it was cancelled.
    virtual void onSocketEvent(const QString& eventName, const QString& description) = 0;
};
