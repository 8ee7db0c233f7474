// One pass of the latency probes that the arrival of the server lists starts: 250 optimal
// candidates and 250 country groups on 127.0.0.1 to 127.0.0.250. Prints, per pass, the time
// from its start until the last of the 500 results and the longest stall of the event loop
// in that time (the pass's own synchronous part included). Target: 250 ms and 50 ms.

#include "ping/IcmpSocket.h"
#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "state/StoreVM.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int hosts = 250;
constexpr int results = 2 * hosts;
constexpr int passes = 5;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Pass {
    double untilLastResult = 0.0;
    double longestStall = 0.0;
    double synchronousPart = 0.0;
    int received = 0;
};

// Runs start() from the event loop and waits for `results` pings, watching the loop with a
// zero-interval timer that ticks on every turn of the loop.
Pass measure(int& counter, Clock::time_point& lastResult, const std::function<void()>& start)
{
    Pass pass;
    counter = 0;
    QEventLoop loop;
    Clock::time_point begin;
    Clock::time_point lastTick;
    QTimer monitor;
    monitor.setInterval(0);
    QObject::connect(&monitor, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        pass.longestStall = std::max(pass.longestStall, ms(now - lastTick));
        lastTick = now;
        if (counter >= results)
            loop.quit();
    });
    QTimer::singleShot(0, [&] {
        begin = Clock::now();
        lastTick = begin;
        monitor.start();
        start();
        pass.synchronousPart = ms(Clock::now() - begin);
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit); // the probes time out after 2 s
    loop.exec();
    monitor.stop();
    pass.received = counter;
    pass.untilLastResult = ms(lastResult - begin);
    return pass;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    UserDefaults::standard().setFilePath(home.filePath(QStringLiteral("defaults.json")));

    const auto socket = IcmpSocket::open(0, std::nullopt);
    if (!socket.ok()) {
        std::printf("bench_probes: %s\n", qPrintable(socket.error().localizedDescription()));
        return 1;
    }
    std::printf("bench_probes: %d servers and %d groups on 127.0.0.1-127.0.0.%d, %s ICMP sockets\n", hosts, hosts,
                hosts, socket.value()->kind() == IcmpSocket::Kind::datagram ? "datagram" : "raw");

    int counter = 0;
    Clock::time_point lastResult;
    auto count = [&] {
        ++counter;
        lastResult = Clock::now();
    };
    QList<ServerPtr> servers;
    QList<GroupServerPtr> groups;
    for (int i = 1; i <= hosts; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(i);
        auto server = std::make_shared<ServerDTO>();
        server->address = address;
        QObject::connect(server.get(), &ServerDTO::pingChanged, count);
        servers << server;
        auto group = std::make_shared<GroupServerDTO>();
        group->pingAddress = address;
        QObject::connect(group.get(), &GroupServerDTO::pingChanged, count);
        groups << group;
    }

    StoreVM& store = StoreVM::shared();
    store.setServersForOptimal(servers);
    // Warm-up: the pass that the arrival of the groups starts.
    const Pass warmUp = measure(counter, lastResult, [&] { store.setServers(groups); });
    std::printf("warm-up (arrival of the groups): %d/%d results, last after %.1f ms, longest stall %.1f ms\n",
                warmUp.received, results, warmUp.untilLastResult, warmUp.longestStall);

    QList<Pass> measured;
    for (int i = 0; i < passes; ++i) {
        const Pass pass = measure(counter, lastResult, [&] { store.pingOptimalCandidates(); });
        measured << pass;
        std::printf("pass %d: %d/%d results, last after %.1f ms, longest stall %.1f ms (pass call %.1f ms)\n", i + 1,
                    pass.received, results, pass.untilLastResult, pass.longestStall, pass.synchronousPart);
    }
    std::sort(measured.begin(), measured.end(),
              [](const Pass& a, const Pass& b) { return a.untilLastResult < b.untilLastResult; });
    double worstStall = 0.0;
    bool complete = true;
    for (const Pass& p : measured) {
        worstStall = std::max(worstStall, p.longestStall);
        complete = complete && p.received == results;
    }
    std::printf("pingOptimalCandidates over %d hosts: median %.1f ms, worst %.1f ms until the last result "
                "(target 250 ms); longest stall %.1f ms (target 50 ms)%s\n",
                results, measured[passes / 2].untilLastResult, measured.last().untilLastResult, worstStall,
                complete ? "" : "; SOME RESULTS MISSING");
    return complete ? 0 : 2;
}
