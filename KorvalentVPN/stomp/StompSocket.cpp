/*
 * Wraps one QWebSocket and turns its signals into StompSocketEvent values sent through the single
 * `event` signal. m_opened separates an attempt that never opened, reported once as a failure,
 * from an open connection, reported as disconnected when it closes. m_ended marks the end of the
 * socket's life: once it is set, no further event leaves. The open timer bounds the attempt; its
 * timeout and any pre-open error go through fail.
 */
#include "stomp/StompSocket.h"

#include "platform/Config.h"

#include <QSslConfiguration>

// Each factory sets the kind and only the fields that kind carries.
StompSocketEvent StompSocketEvent::connected(const StompHeaders& headers)
{
    StompSocketEvent e;
    e.kind = Kind::connected;
    e.headers = headers;
    return e;
}

StompSocketEvent StompSocketEvent::disconnected(const QString& reason, int code)
{
    StompSocketEvent e;
    e.kind = Kind::disconnected;
    e.text = reason;
    e.code = code;
    return e;
}

StompSocketEvent StompSocketEvent::textMessage(const QString& text)
{
    StompSocketEvent e;
    e.kind = Kind::text;
    e.text = text;
    return e;
}

StompSocketEvent StompSocketEvent::binaryMessage(const QByteArray& data)
{
    StompSocketEvent e;
    e.kind = Kind::binary;
    e.data = data;
    return e;
}

StompSocketEvent StompSocketEvent::pong(std::optional<QByteArray> payload)
{
    StompSocketEvent e;
    e.kind = Kind::pong;
    e.payload = std::move(payload);
    return e;
}

StompSocketEvent StompSocketEvent::ping(std::optional<QByteArray> payload)
{
    StompSocketEvent e;
    e.kind = Kind::ping;
    e.payload = std::move(payload);
    return e;
}

StompSocketEvent StompSocketEvent::failure(std::optional<QString> description)
{
    StompSocketEvent e;
    e.kind = Kind::error;
    e.error = std::move(description);
    return e;
}

StompSocketEvent StompSocketEvent::viabilityChanged(bool viable)
{
    StompSocketEvent e;
    e.kind = Kind::viabilityChanged;
    e.flag = viable;
    return e;
}

StompSocketEvent StompSocketEvent::reconnectSuggested(bool suggested)
{
    StompSocketEvent e;
    e.kind = Kind::reconnectSuggested;
    e.flag = suggested;
    return e;
}

StompSocketEvent StompSocketEvent::cancelled()
{
    StompSocketEvent e;
    e.kind = Kind::cancelled;
    return e;
}

StompSocket::StompSocket(QObject* parent)
    : QObject(parent), m_socket(QString(), QWebSocketProtocol::VersionLatest, this), m_openTimer(this)
{
    // Bounds the size of incoming messages and frames so that a single one cannot grow without
    // limit.
    m_socket.setMaxAllowedIncomingMessageSize(maxIncomingBytes);
    m_socket.setMaxAllowedIncomingFrameSize(maxIncomingBytes);
    m_openTimer.setSingleShot(true);
    connect(&m_openTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("The connection timed out")); });

    connect(&m_socket, &QWebSocket::connected, this, [this] {
        // Late signals after fail or forceClose are ignored, so a finished socket reports nothing
        // more.
        if (m_ended)
            return;
        m_openTimer.stop();
        // From here on, a close is reported as disconnected rather than as a failed attempt.
        m_opened = true;
        // Qt 6.4 does not expose the handshake response's headers.
        Q_EMIT event(StompSocketEvent::connected());
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        // An attempt that never opened reports its failure through the error signal.
        if (m_ended || !m_opened)
            return;
        // Set before emitting, so a handler that calls forceClose or close from inside the event
        // finds the socket already ended.
        m_ended = true;
        Q_EMIT event(StompSocketEvent::disconnected(m_socket.closeReason(), int(m_socket.closeCode())));
    });
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                if (m_ended)
                    return;
                // Before the open, an error goes through fail, which stops the timer, aborts and
                // reports one failure.
                if (!m_opened) {
                    fail(m_socket.errorString());
                    return;
                }
                // After the open, m_ended stays clear, so the disconnected signal that may follow
                // is still reported.
                Q_EMIT event(StompSocketEvent::failure(m_socket.errorString()));
            });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (!m_ended)
            Q_EMIT event(StompSocketEvent::textMessage(text));
    });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        if (!m_ended)
            Q_EMIT event(StompSocketEvent::binaryMessage(data));
    });
    connect(&m_socket, &QWebSocket::pong, this, [this](quint64, const QByteArray& payload) {
        if (!m_ended)
            Q_EMIT event(StompSocketEvent::pong(payload));
    });
}

StompSocket::~StompSocket()
{
    // Tearing the socket down must not call back into a half-destroyed object.
    m_socket.disconnect(this);
}

// The attempt is refused unless the scheme is ws or wss and Config::isAllowedUrl accepts the URL.
void StompSocket::open(const QNetworkRequest& request, int timeoutMs)
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    const bool webSocketScheme = scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
    if (!webSocketScheme || !Config::isAllowedUrl(url)) {
        // Reported like any failed attempt: after the caller has returned.
        const QString description =
            QStringLiteral("Refused to open %1: only wss, or ws to 127.0.0.1, is allowed")
                .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        // Queued so that the failure reaches listeners only after open has returned, just as a
        // network failure would.
        QMetaObject::invokeMethod(this, [this, description] { fail(description); },
                                  Qt::QueuedConnection);
        return;
    }
    if (scheme == QLatin1String("wss")) {
        // For wss the peer's certificate is verified against the default configuration.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setSslConfiguration(ssl);
    }
    // A zero or negative timeout becomes 1 ms, e.g. 0 gives 1.
    m_openTimer.start(qMax(1, timeoutMs));
    m_socket.open(request);
}

void StompSocket::fail(const QString& description)
{
    if (m_ended)
        return;
    // Ended before the abort, so the error or disconnected signals the abort may raise are ignored
    // rather than reported twice.
    m_ended = true;
    m_openTimer.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.abort();
    Q_EMIT event(StompSocketEvent::failure(description));
}

void StompSocket::write(const QString& text)
{
    // Does nothing unless isOpen(); the text is then dropped.
    if (isOpen())
        m_socket.sendTextMessage(text);
}

void StompSocket::ping(const QByteArray& payload)
{
    if (isOpen())
        m_socket.ping(payload);
}

void StompSocket::close(int code)
{
    if (isOpen())
        m_socket.close(QWebSocketProtocol::CloseCode(code));
}

void StompSocket::forceClose()
{
    if (m_ended)
        return;
    // An opened socket's abort raises disconnected, and the handler above reports it.
    if (m_opened) {
        m_socket.abort(); // reports `disconnected` through the socket's own signal
        return;
    }
    // A socket that never opened is not reported by the disconnected handler, so the event is
    // emitted here.
    m_ended = true;
    m_openTimer.stop();
    m_socket.abort();
    Q_EMIT event(StompSocketEvent::disconnected(QString(), int(m_socket.closeCode())));
}
