// Start-up of the app: launches korvalent-vpn offscreen with an empty configuration and
// prints the time from process start to the first rendered frame of the interface, and the
// resident memory 5 s after that. Offscreen there is no tray, so the interface shows at once
// in its normal window, without the popup's 2 s opening delay.
//   bench_startup [path to korvalent-vpn] [runs]
// Targets: first frame within 400 ms, resident memory under 150 MB.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>

namespace {

qint64 residentKiB(qint64 pid)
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

}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../KorvalentVPN/korvalent-vpn");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTextStream out(stdout);

    QList<qint64> frames;
    qint64 rss = -1;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("TMPDIR"), home.path()); // its own single-instance socket
        // An empty configuration: no mirror answers, nothing leaves this machine.
        env.insert(QStringLiteral("KORVALENT_CONFIG_MIRRORS"), QStringLiteral("http://127.0.0.1:9/config.json"));
        env.insert(QStringLiteral("KORVALENT_CHAT_WS_URL"), QStringLiteral("ws://127.0.0.1:9/ws"));
        env.insert(QStringLiteral("KORVALENT_QR_WS_URL"), QStringLiteral("ws://127.0.0.1:9/ws"));
        env.insert(QStringLiteral("KORVALENT_REPORT_FIRST_FRAME"), QStringLiteral("1"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        if (!process.waitForStarted(10000)) {
            out << "cannot start " << program << '\n';
            return 1;
        }
        qint64 frameMs = -1;
        QByteArray seen;
        while (frameMs < 0 && clock.elapsed() < 20000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
            if (seen.contains("first frame\n"))
                frameMs = clock.elapsed();
        }
        if (frameMs < 0) {
            out << "no first frame reported\n" << process.readAllStandardError();
            process.kill();
            process.waitForFinished();
            return 1;
        }
        frames << frameMs;
        if (run == 0) {
            QThread::msleep(5000);
            rss = residentKiB(process.processId());
        }
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    std::sort(frames.begin(), frames.end());
    out << "bench_startup: runs " << runs << '\n';
    out << "first frame after process start: median " << frames[frames.size() / 2] << " ms, best "
        << frames.first() << " ms, worst " << frames.last() << " ms (target <= 400 ms)\n";
    out << "resident memory 5 s after the first frame: " << QString::number(rss / 1024.0, 'f', 1)
        << " MB (target < 150 MB)\n";
    return 0;
}
