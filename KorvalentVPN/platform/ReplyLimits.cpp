#include "platform/ReplyLimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {
// How far Qt's network thread may read ahead of the event loop.
constexpr qint64 kReadAhead = 64 * 1024;

// The body read so far, kept with its reply.
class ReplyBody : public QObject
{
public:
    explicit ReplyBody(QNetworkReply* reply)
        : QObject(reply)
    {
        setObjectName(QStringLiteral("korvalent-reply-body"));
    }
    QByteArray bytes;
};

ReplyBody* bodyOf(QNetworkReply* reply)
{
    return reply->findChild<ReplyBody*>(QStringLiteral("korvalent-reply-body"), Qt::FindDirectChildrenOnly);
}
}

void ReplyLimits::apply(QNetworkReply* reply, qint64 capBytes, int deadlineMs, std::function<void(qint64)> cut)
{
    // The network thread stops reading once this much waits unread; the body is taken from
    // the reply as it arrives, so the reply never holds more than the cap and this.
    reply->setReadBufferSize(std::min(capBytes + 1, kReadAhead));
    auto* body = new ReplyBody(reply);
    auto done = std::make_shared<bool>(false);
    const auto cutAt = [reply, cut = std::move(cut), done](qint64 size) {
        if (*done)
            return;
        *done = true;
        if (cut)
            cut(size);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, capBytes, cutAt] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > capBytes)
            cutAt(announced);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, capBytes, cutAt, done] {
        if (*done)
            return;
        body->bytes += reply->read(capBytes + 1 - body->bytes.size());
        if (body->bytes.size() > capBytes)
            cutAt(body->bytes.size());
    });
    if (deadlineMs > 0) {
        QTimer::singleShot(deadlineMs, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
    }
}

qint64 ReplyLimits::size(QNetworkReply* reply)
{
    const ReplyBody* body = bodyOf(reply);
    return (body ? body->bytes.size() : 0) + reply->bytesAvailable();
}

QByteArray ReplyLimits::takeBody(QNetworkReply* reply)
{
    ReplyBody* body = bodyOf(reply);
    QByteArray bytes = body ? std::exchange(body->bytes, QByteArray()) : QByteArray();
    bytes += reply->readAll();
    return bytes;
}
