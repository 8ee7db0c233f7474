#include "platform/ReplyLimits.h"

#include <QMetaMethod>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace {
// How far Qt's network thread may read ahead of the event loop.
constexpr qint64 kReadAhead = 64 * 1024;

// The body read so far, kept with its reply, and the read-ahead handed on to each transfer
// Qt starts for the reply.
//
// Qt passes a reply's read-buffer size to its network thread only as a change, and only to
// the transfer under way at that moment; a transfer Qt starts later begins with no limit and
// reads as fast as the server sends. Qt starts a request without a body inside get(), so the
// size set right after reaches it; a request with a body (a POST) one turn of the event loop
// later, and a redirected request anew after each redirect: those read megabytes ahead of the
// cut. So the size is handed on again after each start, once the transfer exists: Qt's HTTP
// reply announces each start with its internal signal startHttpRequest(), and the size follows
// it through the event loop (directly, the change would reach the network thread before the
// start and be dropped). A reply without that signal gets the size again after one turn of
// the event loop, which covers a start Qt queued.
class ReplyBody : public QObject
{
    Q_OBJECT
public:
    ReplyBody(QNetworkReply* reply, qint64 readAhead)
        : QObject(reply)
        , m_reply(reply)
        , m_readAhead(readAhead)
    {
        setObjectName(QStringLiteral("korvalent-reply-body"));
        m_reply->setReadBufferSize(m_readAhead);
        const QMetaObject* meta = reply->metaObject();
        const int started = meta->indexOfSignal("startHttpRequest()");
        const int hold = metaObject()->indexOfSlot("holdReadAhead()");
        if (started < 0 || !connect(reply, meta->method(started), this, metaObject()->method(hold), Qt::QueuedConnection))
            QMetaObject::invokeMethod(this, &ReplyBody::holdReadAhead, Qt::QueuedConnection);
    }
    QByteArray bytes;

public Q_SLOTS:
    void holdReadAhead() { m_reply->setReadBufferSize(m_readAhead); }

private:
    QNetworkReply* m_reply;
    qint64 m_readAhead;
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
    auto* body = new ReplyBody(reply, std::min(capBytes + 1, kReadAhead));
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
    // An aborted reply is closed and holds nothing more.
    if (reply->isOpen())
        bytes += reply->readAll();
    return bytes;
}

#include "ReplyLimits.moc"
