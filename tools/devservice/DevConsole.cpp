/*
 * Watches standard input with a socket notifier, appends whatever is read to a buffer, and passes
 * each newline-terminated line, without its newline, to the callback. An unfinished tail waits in
 * m_pending for the next read.
 */
#include "DevConsole.h"

#include <QSocketNotifier>
#include <QString>
#include <cerrno>
#include <utility>
#include <unistd.h>

namespace {
constexpr int kMaxLine = 64 * 1024;
}

DevConsole::DevConsole(std::function<void(const QString&)> onLine, QObject* parent)
    : QObject(parent)
    , m_onLine(std::move(onLine))
    , m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &DevConsole::readAvailable);
}

void DevConsole::readAvailable()
{
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Interrupted or nothing to read yet: the notifier stays on and the next activation retries.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // At end of input or on a read error the notifier is switched off so it stops firing; a
        // last line without a newline is still handed on.
        m_notifier->setEnabled(false);
        if (!m_pending.isEmpty())
            m_onLine(QString::fromUtf8(std::exchange(m_pending, {})));
        return;
    }
    m_pending.append(buffer, got);
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        m_onLine(QString::fromUtf8(line));
    }
    // Once more than 64 KiB has gathered without a newline, the buffered text is discarded.
    if (m_pending.size() > kMaxLine)
        m_pending.clear();
}
