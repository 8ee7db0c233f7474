/*
 * Writes each diagnostic line to stdout, flushed at once, then hands it to an installed sink under
 * a mutex.
 */
#include "platform/ConsoleLog.h"

#include <QMutex>
#include <cstdio>

namespace {
QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}
ConsoleLog::Sink& sinkSlot()
{
    static ConsoleLog::Sink sink;
    return sink;
}
}

void ConsoleLog::print(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    // The sink runs with the mutex held, so it must not call print or setSink.
    QMutexLocker lock(&sinkMutex());
    if (sinkSlot())
        sinkSlot()(line);
}

void ConsoleLog::setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    sinkSlot() = std::move(sink);
}
