// Idle cost of the app: launches korvalent-vpn with an empty configuration (offscreen unless
// QT_QPA_PLATFORM says otherwise; offscreen and under Xvfb there is no tray, so the home
// screen shows at once in its normal window), lets the splash go, then counts the frames the
// interface renders and the CPU time all its threads use over 10 s of an untouched home
// screen.
//   bench_idle [path to korvalent-vpn] [seconds]
// Targets: no frame rendered, CPU under 0.2 % of one core.

#include "AppProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <algorithm>

namespace {

// Reads the program's output for `ms` milliseconds and returns how many frames it reported.
int countFrames(QProcess& process, int ms, bool* firstFrame = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    QByteArray pending;
    while (clock.elapsed() < ms && process.state() == QProcess::Running) {
        process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(100, ms - clock.elapsed()))));
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line == "frame")
                ++frames;
            else if (line == "first frame" && firstFrame)
                *firstFrame = true;
        }
        if (firstFrame && *firstFrame)
            break;
    }
    return frames;
}

}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/../KorvalentVPN/korvalent-vpn");
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    QTextStream out(stdout);

    QTemporaryDir home;
    QProcessEnvironment env = bench::quietEnvironment(home);
    env.insert(QStringLiteral("KORVALENT_REPORT_FRAMES"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {});
    if (!process.waitForStarted(10000)) {
        out << "cannot start " << program << '\n';
        return 1;
    }
    bool shown = false;
    countFrames(process, 20000, &shown);
    if (!shown) {
        out << "no first frame reported\n" << process.readAllStandardError();
        process.kill();
        process.waitForFinished();
        return 1;
    }
    // The splash leaves 2.3 s after the first frame and its phrase timer stops at 3 s.
    const int settleMs = 5000;
    const int settleFrames = countFrames(process, settleMs);
    const qint64 cpuBefore = bench::cpuNanoseconds(process.processId());
    const int idleFrames = countFrames(process, seconds * 1000);
    const qint64 cpuAfter = bench::cpuNanoseconds(process.processId());
    const qint64 rss = bench::residentKiB(process.processId());
    const bool alive = process.state() == QProcess::Running;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!alive) {
        out << "the app ended during the measurement\n" << process.readAllStandardError();
        return 1;
    }

    const double cpuMs = (cpuAfter - cpuBefore) / 1e6;
    const double share = cpuMs / (seconds * 1000.0) * 100.0;
    out << "bench_idle: " << env.value(QStringLiteral("QT_QPA_PLATFORM")) << ", home screen, " << seconds
        << " s after a " << settleMs / 1000 << " s settle (" << settleFrames << " frames while the splash left)\n";
    out << "frames rendered while idle: " << idleFrames << " (target 0)\n";
    out << "CPU time while idle: " << QString::number(cpuMs, 'f', 1) << " ms, "
        << QString::number(share, 'f', 3) << " % of one core (target < 0.2 %)\n";
    out << "resident memory: " << QString::number(rss / 1024.0, 'f', 1) << " MB\n";
    return 0;
}
