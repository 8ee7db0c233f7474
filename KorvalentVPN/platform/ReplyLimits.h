#pragma once

#include <QtGlobal>
#include <functional>

class QNetworkReply;

// Holds one HTTP reply to a size and a time, before its bytes are in memory.
//
// Qt's network thread reads a reply ahead of the event loop: a cap checked only from the
// download-progress signal comes after far more has been buffered (an endless reply filled
// gigabytes before the first signal was handled). So the reply's read buffer is limited to
// one byte over the cap when the reply is created, and the network thread stops reading
// there; a reply that announces a larger body is cut as soon as its header arrives; one that
// passes the cap is cut at once. A transfer time-out only notices silence: a reply that
// drips a byte now and then would stay open for ever, so each reply also has a deadline.
//
// `cut` runs once, before the reply is aborted, with the largest size the reply announced or
// reached; the reply then finishes with OperationCanceledError. The deadline aborts the reply
// without calling `cut`. Main thread, right after the reply was created.
namespace ReplyLimits {
void apply(QNetworkReply* reply, qint64 capBytes, int deadlineMs, std::function<void(qint64 size)> cut = {});
}
