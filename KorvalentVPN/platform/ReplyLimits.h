#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>

class QNetworkReply;

// Holds one HTTP reply to a size and a time, before its bytes are in memory.
//
// Qt's network thread reads a reply ahead of the event loop: a cap checked only from the
// download-progress signal comes after far more has been buffered (an endless reply filled
// gigabytes before the first signal was handled). So the reply's read buffer is limited for
// every transfer Qt starts for it (the first, whether or not it sends a body, and each one
// after a redirect), which stops the network thread a little ahead of the event loop, and
// the body is taken from the reply as it arrives and counted: a reply that passes its cap is
// cut at once, and one that announces a larger body is cut as soon as its header arrives. A
// transfer time-out only notices silence: a reply that drips a byte now and then would stay
// open for ever, so each reply also has a deadline.
//
// `cut` runs once, before the reply is aborted, with the largest size the reply announced or
// reached; the reply then finishes with OperationCanceledError. The deadline aborts the reply
// without calling `cut`. Main thread, right after the reply was created; read the reply
// through size() and takeBody() only.
namespace ReplyLimits {
void apply(QNetworkReply* reply, qint64 capBytes, int deadlineMs, std::function<void(qint64 size)> cut = {});
// The bytes of the body received so far.
qint64 size(QNetworkReply* reply);
// The body received so far; the reply holds none of it afterwards.
QByteArray takeBody(QNetworkReply* reply);
}
