// One pass of the latency probes that the arrival of the server lists starts: 250 optimal
// candidates and 250 country groups on 127.0.0.1 to 127.0.0.250. Prints, per pass, the time
// from its start until the last of the 500 results and the longest stall of the event loop
// in that time (the pass's own synchronous part included). Target: 250 ms and 50 ms.
//
// Then the same with host names served by a deliberately slow resolver: a DNS stand-in on
// its own thread that answers each question after 50 ms and never answers a few names. The
// program runs itself in a private network and mount namespace whose resolver is that
// stand-in (tests/ping/in-private-netns.sh --local-resolver). Prints the first pass (every
// name through the resolver) and the later ones (addresses kept on the records), with the
// longest stall of the event loop. Target: no stall above 16 ms.

#include "support/LocalDnsServer.h"
#include "ping/IcmpSocket.h"
#include "platform/ConsoleLog.h"
#include "platform/UserDefaults.h"
#include "state/StoreVM.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int hosts = 250;
constexpr int results = 2 * hosts;
constexpr int passes = 5;
constexpr auto resolverDelay = std::chrono::milliseconds(50);
constexpr int silentEvery = 50; // one name in 50 is never answered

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

// The longest stall of an event loop that has nothing to do for two seconds: what the machine
// itself (other processes, the scheduler) costs, for comparison.
double idleStall()
{
    QEventLoop loop;
    double longest = 0.0;
    Clock::time_point lastTick = Clock::now();
    QTimer monitor;
    monitor.setInterval(0);
    QObject::connect(&monitor, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, ms(now - lastTick));
        lastTick = now;
    });
    monitor.start();
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
}

} // namespace

// The pass over host names: every name of a server or group goes through the stand-in.
int slowResolverPasses()
{
    QThread dnsThread;
    auto* dns = new LocalDnsServer(resolverDelay);
    QList<ServerPtr> servers;
    QList<GroupServerPtr> groups;
    int silent = 0;
    for (int i = 1; i <= hosts; ++i) {
        const QHostAddress address(QStringLiteral("127.0.0.%1").arg(i));
        const QString serverName = QStringLiteral("s%1.bench.test").arg(i);
        const QString groupName = QStringLiteral("g%1.bench.test").arg(i);
        for (const QString& name : {serverName, groupName}) {
            if (i % silentEvery == 0) {
                dns->addSilent(name);
                ++silent;
            } else {
                dns->add(name, address);
            }
        }
        auto server = std::make_shared<ServerDTO>();
        server->address = serverName;
        servers << server;
        auto group = std::make_shared<GroupServerDTO>();
        group->pingAddress = groupName;
        groups << group;
    }
    dns->moveToThread(&dnsThread);
    QObject::connect(&dnsThread, &QThread::finished, dns, &QObject::deleteLater);
    dnsThread.start();
    bool listening = false;
    QMetaObject::invokeMethod(dns, [&] { listening = dns->listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        std::printf("slow resolver: the DNS stand-in cannot listen on 127.0.0.1:53; skipped\n");
        dnsThread.quit();
        dnsThread.wait();
        return 0;
    }

    int counter = 0;
    Clock::time_point lastResult;
    int answered = 0;
    auto count = [&] {
        ++counter;
        lastResult = Clock::now();
    };
    for (const ServerPtr& s : servers)
        QObject::connect(s.get(), &ServerDTO::pingChanged, count);
    for (const GroupServerPtr& g : groups)
        QObject::connect(g.get(), &GroupServerDTO::pingChanged, count);
    auto tally = [&] {
        answered = 0;
        for (const ServerPtr& s : servers)
            answered += s->ping().has_value();
        for (const GroupServerPtr& g : groups)
            answered += g->ping().has_value();
    };

    std::printf("slow resolver: %d host names, each answered after %lld ms, %d never answered\n", results,
                qlonglong(resolverDelay.count()), silent);
    StoreVM& store = StoreVM::shared();
    store.setServersForOptimal(servers);
    const Pass cold = measure(counter, lastResult, [&] { store.setServers(groups); });
    tally();
    std::printf("first pass (every name resolved): %d/%d results, %d answered, last after %.1f ms, "
                "longest stall %.1f ms (pass call %.1f ms), %d questions to the resolver\n",
                cold.received, results, answered, cold.untilLastResult, cold.longestStall, cold.synchronousPart,
                dns->questions());
    double worstStall = cold.longestStall;
    bool complete = cold.received == results;
    for (int i = 0; i < passes; ++i) {
        const int asked = dns->questions();
        const Pass pass = measure(counter, lastResult, [&] { store.pingOptimalCandidates(); });
        tally();
        worstStall = std::max(worstStall, pass.longestStall);
        complete = complete && pass.received == results;
        std::printf("pass %d (kept addresses): %d/%d results, %d answered, last after %.1f ms, longest stall %.1f ms "
                    "(pass call %.1f ms), %d questions\n",
                    i + 2, pass.received, results, answered, pass.untilLastResult, pass.longestStall,
                    pass.synchronousPart, dns->questions() - asked);
    }
    std::printf("slow resolver over %d host names: longest stall %.1f ms (target 16 ms)%s; an idle loop on this "
                "machine: %.1f ms\n",
                results, worstStall, complete ? "" : "; SOME RESULTS MISSING", idleStall());
    dnsThread.quit();
    dnsThread.wait();
    return complete ? 0 : 2;
}

int main(int argc, char** argv)
{
    // Run again inside a private namespace whose resolver is the stand-in; where the machine
    // allows none, the script runs this as it is and the slow-resolver part is skipped.
    if (qEnvironmentVariableIsEmpty("KORVALENT_BENCH_NAMESPACE")) {
        ::setenv("KORVALENT_BENCH_NAMESPACE", "1", 1);
        QList<QByteArray> args{"sh", KORVALENT_NETNS_SCRIPT, "--local-resolver"};
        std::vector<char*> argvNew;
        for (QByteArray& a : args)
            argvNew.push_back(a.data());
        for (int i = 0; i < argc; ++i)
            argvNew.push_back(argv[i]);
        argvNew.push_back(nullptr);
        ::execvp("sh", argvNew.data());
        std::perror("bench_probes: sh");
    }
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

    int slow = 0;
    if (qEnvironmentVariable("KORVALENT_TEST_LOCAL_RESOLVER") == QLatin1String("1"))
        slow = slowResolverPasses();
    else
        std::printf("slow resolver: skipped, %s\n",
                    qPrintable(qEnvironmentVariable("KORVALENT_TEST_NETNS_UNAVAILABLE", QStringLiteral("no namespace"))));
    return complete ? slow : 2;
}
