#include "account/QRCodeSignin.h"

#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "state/StoreVM.h"
#include "state/TokenCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QRCodeSignin*& sharedSlot()
{
    static QRCodeSignin* instance = nullptr;
    return instance;
}

bool usableChannelAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("wss") || scheme == QLatin1String("ws")) && Config::isAllowedUrl(url);
}
}

QRCodeSignin& QRCodeSignin::shared()
{
    QRCodeSignin*& instance = sharedSlot();
    if (!instance)
        instance = new QRCodeSignin(url()); // lives until the process ends
    return *instance;
}

void QRCodeSignin::resetSharedForTests(const QUrl& url)
{
    delete sharedSlot();
    sharedSlot() = new QRCodeSignin(url);
}

QUrl QRCodeSignin::url()
{
    static const QUrl address(Config::instance().qrWsUrl, QUrl::StrictMode);
    return address;
}

QRCodeSignin::QRCodeSignin(const QUrl& url)
{
    if (!usableChannelAddress(url)) {
        ConsoleLog::print(QStringLiteral("QR sign-in: the channel address is not a wss address; QR sign-in is off"));
        return;
    }
    m_client = std::make_unique<StompClient>(url);
    m_client->setDelegate(this);
    // Brokers close a silent socket (RabbitMQ after 60 s) while the code is still on screen.
    m_client->enableAutoPing(pingIntervalSeconds);
    QObject::connect(&StoreVM::shared(), &StoreVM::accessTokenChanged, this, [this] {
        if (StoreVM::shared().isSignedIn())
            stop();
    });
}

void QRCodeSignin::stop()
{
    const bool open = m_id.has_value();
    m_id.reset();
    if (m_client && open)
        m_client->disconnect(true);
}

void QRCodeSignin::channelEnded()
{
    // Cleared first: the error and the close of one broken socket report one loss.
    const bool waiting = m_id.has_value();
    m_id.reset();
    if (waiting && !StoreVM::shared().isSignedIn())
        Q_EMIT channelLost();
}

QRCodeSignin::~QRCodeSignin()
{
    if (m_client)
        m_client->setDelegate(nullptr);
}

void QRCodeSignin::setId(std::optional<QString> id)
{
    m_id = std::move(id);
    if (m_id)
        QMetaObject::invokeMethod(this, &QRCodeSignin::connect, Qt::QueuedConnection);
}

void QRCodeSignin::start(const QString& id)
{
    QMetaObject::invokeMethod(this, [this, id] { setId(id); }, Qt::QueuedConnection);
}

void QRCodeSignin::connect()
{
    if (m_client)
        m_client->connect(QStringLiteral("1.1,1.2"), false, 5.0);
}

void QRCodeSignin::onConnect(StompClient& client, StompConnectType type)
{
    if (type != StompConnectType::toStomp || !m_id)
        return;
    ConsoleLog::print(QStringLiteral("subscribe stomp"));
    client.subscribe(topicPrefix + *m_id, StompAckMode::auto_);
}

void QRCodeSignin::onDisconnect(StompClient&, StompDisconnectType)
{
    channelEnded();
}

void QRCodeSignin::onError(StompClient& client, const QString&, const std::optional<QString>&,
                           const std::optional<QString>&, StompErrorType type)
{
    // A failed attempt to open ends in an error alone; a broken socket also closes after it.
    if (type == StompErrorType::fromSocket && !client.isConnected())
        channelEnded();
}

void QRCodeSignin::onMessageReceived(StompClient&, const StompBody& body, const QString& messageId,
                                     const QString& destination, const StompHeaders&)
{
    ConsoleLog::print(QStringLiteral("onMessageReceived"));
    // The channel is shared with whatever else the service pushes: only the answer to the
    // QR code on screen may sign this device in.
    if (!m_id || destination != topicPrefix + *m_id) {
        ConsoleLog::print(QStringLiteral("QR sign-in: a message on another destination was dropped"));
        return;
    }
    if (const QString* text = std::get_if<QString>(&body)) {
        takeTextReply(*text);
    } else if (const QByteArray* bytes = std::get_if<QByteArray>(&body)) {
        ConsoleLog::print(QStringLiteral("QR sign-in: binary message %1 of %2 bytes on %3")
                              .arg(messageId).arg(bytes->size()).arg(destination));
    }
}

void QRCodeSignin::takeTextReply(const QString& body)
{
    // Any single JSON value: the document parser wants a container at the top.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        ConsoleLog::print(QStringLiteral("QR sign-in: the reply is no JSON (%1)")
                              .arg(error.error != QJsonParseError::NoError ? error.errorString()
                                                                           : QStringLiteral("not one value")));
        return;
    }
    const QJsonValue token = doc.array().at(0).toObject().value(QLatin1String("token"));
    if (!token.isString())
        return;
    QMetaObject::invokeMethod(this, [this, text = token.toString()] { saveToken(text); }, Qt::QueuedConnection);
}

void QRCodeSignin::saveToken(const QString& token)
{
    StoreVM& store = StoreVM::shared();
    // A late confirmation must not replace the session of whoever signed in meanwhile.
    if (store.isSignedIn()) {
        ConsoleLog::print(QStringLiteral("QR sign-in: a token that arrived while signed in was ignored"));
        return;
    }
    if (!isUsableToken(token)) {
        ConsoleLog::print(QStringLiteral("QR sign-in: the reply holds no usable token"));
        return;
    }
    store.setAccessToken(token);
}
