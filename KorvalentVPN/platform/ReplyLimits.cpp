#include "platform/ReplyLimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>

void ReplyLimits::apply(QNetworkReply* reply, qint64 capBytes, int deadlineMs, std::function<void(qint64)> cut)
{
    // One byte over the cap: a reply of exactly the cap fits, a larger one shows itself.
    reply->setReadBufferSize(capBytes + 1);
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
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [capBytes, cutAt](qint64 received, qint64 total) {
        const qint64 largest = std::max(received, total);
        if (largest > capBytes)
            cutAt(largest);
    });
    if (deadlineMs > 0) {
        QTimer::singleShot(deadlineMs, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        });
    }
}
