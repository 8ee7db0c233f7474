// Start-up of the app against the floor of its stack: launches korvalent-vpn with an empty
// configuration and, turn about in the same run, a bare Qt Quick window of the same size
// (korvalent_bare_window), and prints for each the time from process start to the first
// rendered frame (and the CPU time spent until then, which a busy machine disturbs less) and
// the resident memory 5 s after it, and the app's ratios to the bare window. Offscreen unless QT_QPA_PLATFORM says otherwise (e.g. xcb under xvfb-run, with
// QT_QUICK_BACKEND=software for the software renderer); offscreen and under Xvfb there is no
// tray, so the interface shows at once in its normal window, without the popup's 2 s delay.
//   bench_startup [path to korvalent-vpn] [runs] [path to korvalent_bare_window]
// Targets: first frame within 400 ms, resident memory under 150 MB, and each within 1.3x of
// the bare window.

#include "AppProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <optional>

namespace {

struct Launch {
    qint64 frameMs = -1;
    qint64 cpuMs = -1; // CPU time of all threads up to the first frame: steadier on a busy machine
    qint64 rssKiB = -1;
};

// One start of `program`: the time to its "first frame" line and, when asked, its resident
// memory `settleMs` after that.
std::optional<Launch> launch(const QString& program, bool measureMemory, QTextStream& out)
{
    constexpr int settleMs = 5000;
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(bench::quietEnvironment(home));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000)) {
        out << "cannot start " << program << '\n';
        return std::nullopt;
    }
    Launch result;
    QByteArray seen;
    while (result.frameMs < 0 && clock.elapsed() < 20000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
        if (seen.contains("first frame\n")) {
            result.frameMs = clock.elapsed();
            result.cpuMs = bench::cpuNanoseconds(process.processId()) / 1000000;
        }
    }
    if (result.frameMs >= 0 && measureMemory) {
        QThread::msleep(settleMs);
        result.rssKiB = bench::residentKiB(process.processId());
    }
    if (result.frameMs < 0)
        out << program << ": no first frame reported\n" << process.readAllStandardError();
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    return result.frameMs < 0 ? std::nullopt : std::optional<Launch>(result);
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString ratio(double app, double bare)
{
    return bare > 0 ? QString::number(app / bare, 'f', 2) + QLatin1Char('x') : QStringLiteral("?");
}

}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : here + QStringLiteral("/../KorvalentVPN/korvalent-vpn");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString bare = argc > 3 ? QString::fromLocal8Bit(argv[3]) : here + QStringLiteral("/korvalent_bare_window");
    QTextStream out(stdout);

    // Turn about, so that a passing load on the machine weighs on both alike. Memory is read
    // on every run: one reading is noisy.
    QList<qint64> appFrames, bareFrames, appCpu, bareCpu, appRss, bareRss;
    for (int run = 0; run < runs; ++run) {
        const std::optional<Launch> a = launch(program, true, out);
        const std::optional<Launch> b = launch(bare, true, out);
        if (!a || !b)
            return 1;
        appFrames << a->frameMs;
        appCpu << a->cpuMs;
        appRss << a->rssKiB;
        bareFrames << b->frameMs;
        bareCpu << b->cpuMs;
        bareRss << b->rssKiB;
    }

    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    const qint64 appFrame = median(appFrames), bareFrame = median(bareFrames);
    const qint64 appMem = median(appRss), bareMem = median(bareRss);
    const qint64 appCpuMs = median(appCpu), bareCpuMs = median(bareCpu);
    std::sort(appFrames.begin(), appFrames.end());
    out << "bench_startup: " << platform << ", runs " << runs << " (medians)\n";
    out << "first frame after process start: app " << appFrame << " ms (best " << appFrames.first() << ", worst "
        << appFrames.last() << "; target <= 400 ms), bare window " << bareFrame << " ms, ratio "
        << ratio(appFrame, bareFrame) << " (target <= 1.3x)\n";
    out << "CPU time up to the first frame: app " << appCpuMs << " ms, bare window " << bareCpuMs << " ms, ratio "
        << ratio(appCpuMs, bareCpuMs) << '\n';
    out << "resident memory 5 s after the first frame: app " << QString::number(appMem / 1024.0, 'f', 1)
        << " MB (target < 150 MB), bare window " << QString::number(bareMem / 1024.0, 'f', 1) << " MB, ratio "
        << ratio(appMem, bareMem) << " (target <= 1.3x)\n";
    return 0;
}
