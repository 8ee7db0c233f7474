/*
 * Sends each line to syslog, then hands it to the installed sink if there is one. The sink and the
 * mutex that guards it are function-local statics, made on first use.
 */
#include "platform/sysext/SystemLog.h"

#include <QMutex>
#include <syslog.h>

namespace {
QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}
SystemLog::Sink& sinkSlot()
{
    static SystemLog::Sink sink;
    return sink;
}
}

void SystemLog::write(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    syslog(LOG_USER | LOG_NOTICE, "%s", bytes.constData());
    // The lock is held through the sink call too, so setSink waits until a running sink returns.
    QMutexLocker lock(&sinkMutex());
    if (sinkSlot())
        sinkSlot()(line);
}

void SystemLog::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    sinkSlot() = std::move(sink);
}
