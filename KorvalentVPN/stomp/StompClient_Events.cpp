// What the client does with each event of its socket and each received frame.
#include "stomp/StompClient.h"

#include "platform/NetworkReachability.h"

using Stomp::header;
using Kind = StompSocketEvent::Kind;

namespace {
// Stands in log lines for a value that is absent, such as a pong without payload or a socket
// failure without description.
const QString none = QStringLiteral("nil");

// Renders headers for a log line in the map's key order, e.g. {destination: /q, id: 7}; an empty
// map gives {}.
QString describe(const StompHeaders& headers)
{
    QStringList entries;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        entries << it.key() + QStringLiteral(": ") + it.value();
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Text bodies are logged whole and byte bodies only by size, e.g. "12 bytes"; a body holding
// neither gives "nil".
QString describe(const StompBody& body)
{
    if (const auto* text = std::get_if<QString>(&body))
        return *text;
    if (const auto* bytes = std::get_if<QByteArray>(&body))
        return QString::number(bytes->size()) + QStringLiteral(" bytes");
    return none;
}

QString describeLength(const std::optional<QByteArray>& payload)
{
    return payload ? QString::number(payload->size()) : none;
}

QString boolText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
}

// Socket events arrive here in the socket's order. Where a case changes the status, it does so
// before calling the delegate, so a delegate that reads the status or connects again from inside
// the call sees the new state.
void StompClient::handleSocketEvent(const StompSocketEvent& event)
{
    switch (event.kind) {
    case Kind::connected:
        // The socket is up but the session still waits for CONNECTED, which processFrame turns
        // into fullyConnected.
        m_status = StompConnectionStatus::socketConnected;
        m_reconnectScheduler.stop();
        m_reachability->stopNotifier();
        log(LogLevel::info, QStringLiteral("Socket: connected: ") + describe(event.headers));
        // A drop or a disconnect paused the automatic ping; the new socket gets it back.
        if (m_autoPingWanted && !m_autoPingEnabled) {
            m_autoPingEnabled = true;
            scheduleAutoPing();
        }
        // The delegate hears of the socket before CONNECT is written, as its contract promises.
        if (m_delegate)
            m_delegate->onConnect(*this, StompConnectType::toSocketEndpoint);
        sendConnectFrame();
        break;
    case Kind::disconnected:
        // A closed socket is no usable socket: users decide from the status alone whether to
        // connect again, and a connect in socketConnected would only write to the dead socket.
        m_status = StompConnectionStatus::socketDisconnected;
        log(LogLevel::info, QStringLiteral("Socket: Disconnected: ") + event.text
                                + QStringLiteral(" with code: ") + QString::number(event.code));
        if (m_delegate)
            m_delegate->onDisconnect(*this, StompDisconnectType::fromSocket);
        pauseAutoPing();
        reconnectUnlessAsked();
        break;
    case Kind::text:
        log(LogLevel::info, QStringLiteral("Socket: Received text"));
        // Only text messages carry STOMP frames; binary, ping and pong messages are logged and go
        // no further.
        processFrame(event.text);
        break;
    case Kind::binary:
        log(LogLevel::info, QStringLiteral("Socket: Received data: ") + QString::number(event.data.size()));
        break;
    case Kind::pong:
        log(LogLevel::info, QStringLiteral("Socket: Pong data with length ") + describeLength(event.payload));
        break;
    case Kind::ping:
        log(LogLevel::info, QStringLiteral("Socket: Ping data with length ") + describeLength(event.payload));
        break;
    case Kind::error:
        // The delegate gets the socket's description, which may be absent; a socket failure has no
        // receipt id, hence none.
        m_status = StompConnectionStatus::socketDisconnected;
        log(LogLevel::socketError, QStringLiteral("Socket: Error: ") + event.error.value_or(none));
        if (m_delegate)
            m_delegate->onError(*this, QStringLiteral("Socket Error"), event.error, std::nullopt,
                                StompErrorType::fromSocket);
        reconnectUnlessAsked();
        break;
    case Kind::viabilityChanged:
        log(LogLevel::info, QStringLiteral("Socket: Viability changed: ") + boolText(event.flag));
        if (m_delegate)
            m_delegate->onSocketEvent(QStringLiteral("viabilityChangedTo") + boolText(event.flag),
                                      QStringLiteral("Socket viability changed"));
        break;
    case Kind::reconnectSuggested:
        log(LogLevel::info, QStringLiteral("Socket: Reconnect suggested: ") + boolText(event.flag));
        if (m_delegate)
            m_delegate->onSocketEvent(QStringLiteral("reconnectSuggested"),
                                      QStringLiteral("Socket Reconnect suggested"));
        // Only a suggestion with the flag set opens a new connection, while the delegate hears of
        // every suggestion.
        if (event.flag)
            connect(QStringLiteral("1.1,1.2"), false, 5.0);
        break;
    case Kind::cancelled:
        m_status = StompConnectionStatus::socketDisconnected;
        log(LogLevel::info, QStringLiteral("Socket: Cancelled"));
        if (m_delegate)
            m_delegate->onSocketEvent(QStringLiteral("cancelled"), QStringLiteral("Socket cancelled"));
        reconnectUnlessAsked();
        break;
    }
}

// A text that does not parse as a server frame is logged and dropped with no delegate call;
// otherwise each command updates the status or passes the frame's content on.
void StompClient::processFrame(const QString& text)
{
    StompFrame<StompResponseFrame> frame;
    try {
        frame.parse(text);
    } catch (const InvalidStompCommandError& error) {
        log(LogLevel::stompError, QStringLiteral("Process frame error: ") + error.description());
        return;
    }

    switch (*frame.name) {
    case StompResponseFrame::connected:
        m_status = StompConnectionStatus::fullyConnected;
        // A CONNECTED without "version" leaves the empty text, since QMap::value returns a default
        // QString for a missing key.
        m_sessionVersion = frame.headers.value(QStringLiteral("version"));
        log(LogLevel::info, QStringLiteral("Stomp: Connected"));
        if (m_delegate)
            m_delegate->onConnect(*this, StompConnectType::toStomp);
        break;
    case StompResponseFrame::message: {
        log(LogLevel::info, QStringLiteral("Stomp: Message received: ") + describe(frame.body));
        const QString messageId = frame.headers.value(header(StompCommonHeader::messageId));
        const QString destination = frame.headers.value(header(StompCommonHeader::destination));
        if (m_delegate)
            m_delegate->onMessageReceived(*this, frame.body, messageId, destination, frame.headers);
        // The message is acknowledged only after the delegate has handled it.
        acknowledge(frame.headers);
        break;
    }
    case StompResponseFrame::receipt: {
        // Looked up rather than read with value(), so a missing id is told apart from an empty
        // one.
        const auto receiptId = frame.headers.constFind(header(StompCommonHeader::receiptId));
        if (receiptId == frame.headers.cend()) {
            log(LogLevel::stompError,
                QStringLiteral("Receipt message received without `receipt-id` header: ") + text);
            return;
        }
        // The socket that carried the receipt is the one to close, even if a delegate call
        // below has already opened another.
        const QPointer<StompSocket> socket = m_socket;
        log(LogLevel::info, QStringLiteral("Receipt received: ") + receiptId.value());
        if (m_delegate)
            m_delegate->onReceipt(*this, receiptId.value());
        // Only the receipt of the client's own DISCONNECT ends the session; any other receipt goes
        // no further than onReceipt.
        if (receiptId.value() == disconnectReceipt) {
            m_status = StompConnectionStatus::socketConnected;
            // Set before onDisconnect and before the close, so the flag already holds when the
            // socket later reports the close.
            m_closeRequested = true;
            if (m_delegate)
                m_delegate->onDisconnect(*this, StompDisconnectType::fromStomp);
            if (socket)
                socket->close(1000);
        }
        break;
    }
    case StompResponseFrame::error: {
        // A broker closes the connection after an ERROR: the session is over whatever follows,
        // and the socket that carried it goes even if a delegate call below opened another.
        m_status = StompConnectionStatus::socketDisconnected;
        const QPointer<StompSocket> socket = m_socket;
        const auto message = frame.headers.constFind(header(StompCommonHeader::message));
        // An ERROR without "message" never reaches the delegate; the socket that carried it is
        // closed all the same.
        if (message == frame.headers.cend()) {
            log(LogLevel::stompError,
                QStringLiteral("Stomp error frame received without `message` header: ") + text);
            if (socket)
                socket->forceClose();
            return;
        }
        log(LogLevel::stompError, message.value());
        std::optional<QString> fullDescription;
        // A byte body gives no full description; only a text body is passed on.
        if (const auto* bodyText = std::get_if<QString>(&frame.body))
            fullDescription = *bodyText;
        std::optional<QString> receiptId;
        if (frame.headers.contains(header(StompCommonHeader::receiptId)))
            receiptId = frame.headers.value(header(StompCommonHeader::receiptId));
        if (m_delegate)
            m_delegate->onError(*this, message.value(), fullDescription, receiptId,
                                StompErrorType::fromStomp);
        // The socket goes without a closing handshake, and only after the delegate has been told.
        if (socket)
            socket->forceClose();
        break;
    }
    }
}
