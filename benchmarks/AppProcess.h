#pragma once

// What the start-up and idle benchmarks share: the quiet environment a measured program runs
// in, and what /proc tells about it.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace bench {

// A fresh home with an empty configuration: no mirror answers and nothing leaves this
// machine. The display stays the caller's when QT_QPA_PLATFORM is set (e.g. xcb under
// xvfb-run), else the program runs offscreen.
inline QProcessEnvironment quietEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // Its own single-instance socket (QTemporaryDir makes the folder 0700).
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("TMPDIR"), home.path());
    // No tray: the desktop's session bus (and a panel's StatusNotifierWatcher on it) is not
    // the benchmark's.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-session-bus")));
    env.insert(QStringLiteral("KORVALENT_CONFIG_MIRRORS"), QStringLiteral("http://127.0.0.1:9/config.json"));
    env.insert(QStringLiteral("KORVALENT_CHAT_WS_URL"), QStringLiteral("ws://127.0.0.1:9/ws"));
    env.insert(QStringLiteral("KORVALENT_QR_WS_URL"), QStringLiteral("ws://127.0.0.1:9/ws"));
    env.insert(QStringLiteral("KORVALENT_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

// Resident memory in KiB, -1 when the process is gone.
inline qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// CPU time used so far by all threads of the process, in nanoseconds (the scheduler's own
// count, finer than the 10 ms ticks of /proc/<pid>/stat).
inline qint64 cpuNanoseconds(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').first().toLongLong();
    }
    return total;
}

}
