/*
 * Tests the ICMP pinger end to end: host resolution, the series summary, real echoes over loopback
 * with datagram or raw sockets, time-outs, failed sends, and the handling of datagrams fed in by
 * hand. Reports gathers what a pinger hands to its observer and finished callbacks. replyFor
 * builds an IPv4 reply datagram that a given pinger will accept. idlePinger gives a pinger that is
 * never started, for direct calls to handleSocketData. initTestCase records why a private network
 * namespace or an ICMP socket is unavailable, and the REQUIRE macros read those reasons to skip
 * the cases that need them.
 */
#include "PrivateNetwork.h"
#include "ping/IcmpPinger.h"
#include "ping/LatencyProbes.h"

#include <QTest>
#include <QThread>
#include <QtEndian>
#include <cstring>

// These declarations let QTest data columns and QFETCH carry a PingError and an optional one,
// which the resolve rows use.
Q_DECLARE_METATYPE(PingError)
Q_DECLARE_METATYPE(std::optional<PingError>)

char* toString(const PingError& e)
{
    // QCOMPARE calls this overload to print a PingError when a compare fails; the kind appears as
    // its integer value.
    return QTest::toString(QStringLiteral("PingError(kind %1, received %2, expected %3)")
                               .arg(int(e.kind)).arg(e.received).arg(e.expected));
}

namespace {

using Kind = PingError::Kind;

// Collects what a pinger reports.
struct Reports {
    // Every PingResponse passed to the observer, in the order it arrived.
    QList<PingResponse> responses;
    // Every summary passed to finished; a pinger that does not halt can report more than one.
    QList<PingResult> results;

    // Overwrites both of the pinger's callbacks. The lambdas capture this, so the Reports must
    // stay at the same address for as long as the pinger can call them.
    void attach(IcmpPinger& pinger)
    {
        pinger.observer = [this](const PingResponse& r) { responses.append(r); };
        pinger.finished = [this](const PingResult& r) { results.append(r); };
    }
};

// Reduces a response to the kind of its error, so a compare can check success (nullopt) and
// failure in one step.
std::optional<PingError::Kind> errorKind(const PingResponse& r)
{
    return r.error ? std::optional(r.error->kind) : std::nullopt;
}

// A reply datagram, IPv4 header first, as the given pinger expects it for sequence.
QByteArray replyFor(const IcmpPinger& pinger, quint16 sequence, const Fingerprint& fingerprint, bool damaged = false)
{
    // Zeroed 20-byte IPv4 header: 0x45 is version 4 with five 32-bit words, offset 8 is the TTL,
    // offset 9 is protocol 1 (ICMP), and offsets 12 and 16 hold the source and destination.
    QByteArray d(20, 0);
    d[0] = 0x45;
    d[8] = 64;
    d[9] = 1;
    const char loopback[4] = {127, 0, 0, 1};
    d.replace(12, 4, loopback, 4);
    d.replace(16, 4, loopback, 4);
    EchoPacketHeader h;
    // Type 0 is an echo reply. The identifier and sequence are stored in network byte order, as
    // they would arrive on the wire.
    h.type = 0;
    h.identifier = qToBigEndian(pinger.identifier());
    h.sequenceNumber = qToBigEndian(sequence);
    h.fingerprint = fingerprint;
    // The checksum is computed over the header with an empty payload. value() assumes that this
    // call succeeds.
    h.checksum = IcmpPinger::checksum(h, {}).value();
    // Flipping one bit of a correct checksum makes the checksum wrong, so validation must report
    // checksumMismatch.
    if (damaged)
        h.checksum ^= 0x0100;
    // The ICMP message is serialised into EchoPacketHeader::size bytes and appended after the IPv4
    // header.
    QByteArray message(EchoPacketHeader::size, 0);
    h.write(reinterpret_cast<quint8*>(message.data()));
    return d + message;
}

} // namespace

// Skips the calling test function (QSKIP returns from the function it is written in).
#define REQUIRE_SOCKET()                                                                                    \
    do {                                                                                                   \
        if (!m_noSocket.isEmpty())                                                                         \
            QSKIP(qPrintable(m_noSocket));                                                                 \
    } while (false)
// Skips with the namespace's reason, as REQUIRE_SOCKET does for the socket's reason.
#define REQUIRE_NAMESPACE()                                                                                 \
    do {                                                                                                   \
        if (!m_noNamespace.isEmpty())                                                                      \
            QSKIP(qPrintable(QStringLiteral("needs a private network namespace: ") + m_noNamespace));      \
    } while (false)

// The pinger engine: resolution, real echoes over loopback with either kind of socket, time-outs,
// send failures, and the rules of the series driven with crafted datagrams.
class tst_IcmpPinger : public QObject
{
    Q_OBJECT

    QString m_noSocket;
    // Empty when a private network namespace can be used; otherwise the reason it cannot.
    // m_noSocket follows the same rule.
    QString m_noNamespace;

    // A pinger toward 127.0.0.1 that is never started: datagrams are fed to it by hand.
    std::shared_ptr<IcmpPinger> idlePinger(PingConfiguration configuration = PingConfiguration(1.0, 2.0))
    {
        // Returns null when creation fails, so every caller checks the pointer with QVERIFY before
        // using it.
        auto created = IcmpPinger::fromDottedAddress(QStringLiteral("127.0.0.1"), configuration);
        if (!created.ok())
            return nullptr;
        return created.value();
    }

private Q_SLOTS:
    // Datagram sockets are allowed before the socket check runs, so socketUnavailableReason is
    // read with them permitted.
    void initTestCase()
    {
        m_noNamespace = PrivateNetwork::unavailableReason();
        if (m_noNamespace.isEmpty())
            QVERIFY(PrivateNetwork::allowDatagramSockets(true));
        else
            qInfo("Private network namespace unavailable (%s): the datagram, raw, time-out and send-failure cases "
                  "are skipped",
                  qPrintable(m_noNamespace));
        m_noSocket = PrivateNetwork::socketUnavailableReason();
    }

    // The echo rows forced to raw refuse datagram sockets, so each test starts by allowing them
    // again.
    void init()
    {
        if (m_noNamespace.isEmpty())
            QVERIFY(PrivateNetwork::allowDatagramSockets(true));
    }

    // dotted is the form the resolved address should print as. An expected error means resolution
    // itself must fail.
    void resolve_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("dotted"); // empty: fails
        QTest::addColumn<std::optional<PingError>>("error");
        QTest::newRow("dotted") << "127.0.0.1" << "127.0.0.1" << std::optional<PingError>();
        // The short form 127.1 fills the missing bytes with zeros and gives 127.0.0.1.
        QTest::newRow("short dotted form") << "127.1" << "127.0.0.1" << std::optional<PingError>();
        QTest::newRow("empty name") << "" << "" << std::optional(PingError::of(Kind::addressLookupError));
        // An IPv6 literal resolves to no IPv4 address, which is reported as hostNotFound rather
        // than a lookup error.
        QTest::newRow("IPv6 only") << "::1" << "" << std::optional(PingError::of(Kind::hostNotFound));
        // Eleven characters: the address, a NUL, then x. The NUL must make the lookup fail instead
        // of cutting the name short at the NUL.
        QTest::newRow("embedded NUL") << QString::fromLatin1("127.0.0.1\0x", 11) << ""
                                      << std::optional(PingError::of(Kind::addressLookupError));
    }
    void resolve()
    {
        QFETCH(QString, host);
        QFETCH(QString, dotted);
        QFETCH(std::optional<PingError>, error);
        // resolveDestination yields the address bytes. Destination pairs them with the host name
        // and formats them in dotted form.
        const Fallible<QByteArray> address = IcmpPinger::resolveDestination(host);
        if (error) {
            QVERIFY(!address.ok());
            QCOMPARE(address.error(), *error);
            return;
        }
        QVERIFY(address.ok());
        const IcmpPinger::Destination destination{host, address.value()};
        QCOMPARE(destination.dottedAddress(), dotted);
    }

    // Text that is not an address still creates a pinger; its destination reads as
    // 255.255.255.255. PingConfiguration(1.0) sets only the first value and leaves the time-out at
    // 5.0 s.
    void unreadableDottedTextGivesAllOnes()
    {
        REQUIRE_SOCKET();
        auto created = IcmpPinger::fromDottedAddress(QStringLiteral("not an address"), PingConfiguration(1.0));
        QVERIFY(created.ok());
        QCOMPARE(created.value()->destination().dottedAddress(), QStringLiteral("255.255.255.255"));
        QCOMPARE(created.value()->configuration().timeoutInterval, 5.0);
    }

    // durations and failed run in parallel, one entry per response. transmitted is passed to
    // summarize separately from the responses.
    void summary_data()
    {
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<QList<bool>>("failed");
        QTest::addColumn<quint64>("transmitted");
        QTest::addColumn<quint64>("received");
        QTest::addColumn<QList<double>>("roundtrip"); // min, max, average, deviation; empty: none
        QTest::addColumn<double>("loss");             // -1: none
        // Worked numbers: 0.1, 0.2 and 0.3 have mean 0.2 and squared deviations 0.01, 0 and 0.01.
        // Dividing their sum by 3 and taking the root gives 0.0816; dividing by 2 would give 0.1.
        QTest::newRow("population deviation")
            << QList<double>{0.1, 0.2, 0.3} << QList<bool>{false, false, false} << quint64(3) << quint64(3)
            << QList<double>{0.1, 0.3, 0.2, 0.0816} << 0.0;
        // Only 0.1 and 0.3 count, giving mean 0.2 and deviation 0.1. Two received out of three
        // transmitted is a loss of 1/3.
        QTest::newRow("failures left out") << QList<double>{0.1, 2.0, 0.3} << QList<bool>{false, true, false}
                                           << quint64(3) << quint64(2) << QList<double>{0.1, 0.3, 0.2, 0.1}
                                           << 1.0 / 3.0;
        QTest::newRow("only failures") << QList<double>{2.0, 2.0} << QList<bool>{true, true} << quint64(2)
                                       << quint64(0) << QList<double>{} << 1.0;
        // Nothing was transmitted, so there is no loss fraction at all rather than a division by
        // zero.
        QTest::newRow("nothing transmitted") << QList<double>{} << QList<bool>{} << quint64(0) << quint64(0)
                                             << QList<double>{} << -1.0;
    }
    void summary()
    {
        QFETCH(QList<double>, durations);
        QFETCH(QList<bool>, failed);
        QFETCH(quint64, transmitted);
        QFETCH(quint64, received);
        QFETCH(QList<double>, roundtrip);
        QFETCH(double, loss);
        QList<PingResponse> responses;
        for (int i = 0; i < durations.size(); ++i) {
            PingResponse r;
            r.duration = durations[i];
            if (failed[i])
                r.error = PingError::of(Kind::responseTimeout);
            responses.append(r);
        }
        // packetsReceived counts only the responses without an error. Every response, failed or
        // not, is still kept in result.responses.
        const PingResult result = PingResult::summarize(responses, transmitted);
        QCOMPARE(result.responses.size(), responses.size());
        QCOMPARE(result.packetsReceived, received);
        QCOMPARE(result.roundtrip.has_value(), !roundtrip.isEmpty());
        if (result.roundtrip) {
            QVERIFY(qAbs(result.roundtrip->minimum - roundtrip[0]) < 1e-9);
            QVERIFY(qAbs(result.roundtrip->maximum - roundtrip[1]) < 1e-9);
            QVERIFY(qAbs(result.roundtrip->average - roundtrip[2]) < 1e-9);
            // The expected deviations are rounded to four places, so this compare is looser than
            // the others.
            QVERIFY(qAbs(result.roundtrip->standardDeviation - roundtrip[3]) < 1e-4);
        }
        QCOMPARE(result.lossFraction().has_value(), loss >= 0);
        if (loss >= 0)
            QVERIFY(qAbs(*result.lossFraction() - loss) < 1e-9);
    }

    // One echo to 127.0.0.1, the caller letting go of the pinger right after start.
    void echoOverLoopback_data()
    {
        // -1 leaves the choice of socket to create; any other value forces that kind, which the
        // compare below checks.
        QTest::addColumn<int>("kind"); // -1: whichever the machine allows, else IcmpSocket::Kind
        QTest::newRow("as the machine allows") << -1;
        QTest::newRow("datagram socket") << int(IcmpSocket::Kind::datagram);
        QTest::newRow("raw socket") << int(IcmpSocket::Kind::raw);
    }
    void echoOverLoopback()
    {
        QFETCH(int, kind);
        if (kind >= 0) {
            REQUIRE_NAMESPACE();
            // Allowing datagram sockets for the datagram row and refusing them for the raw row
            // decides which kind create must end up with.
            if (!PrivateNetwork::allowDatagramSockets(kind == int(IcmpSocket::Kind::datagram)))
                QSKIP("this namespace cannot refuse ICMP datagram sockets (a user namespace maps one group only)");
        }
        REQUIRE_SOCKET();

        Reports reports;
        // Only this weak pointer outlives the block. The test thereby checks that a started pinger
        // keeps itself alive and lets go once its series is over.
        std::weak_ptr<IcmpPinger> weak;
        {
            auto created = IcmpPinger::create(QStringLiteral("127.0.0.1"), PingConfiguration(1.0, 2.0));
            if (!created.ok() && kind == int(IcmpSocket::Kind::raw))
                QSKIP("raw ICMP sockets are not allowed here");
            QVERIFY(created.ok());
            IcmpPinger& pinger = *created.value();
            if (kind >= 0)
                QCOMPARE(int(*pinger.socketKind()), kind);
            reports.attach(pinger);
            // A target of one echo ends the series after the first response.
            pinger.targetCount = 1;
            QCOMPARE(pinger.start(), std::nullopt);
            weak = created.value();
        }
        QTRY_COMPARE_WITH_TIMEOUT(reports.responses.size(), 1, 10000);
        const PingResponse& r = reports.responses.first();
        QCOMPARE(errorKind(r), std::nullopt);
        QCOMPARE(r.ipAddress, std::optional<QString>("127.0.0.1"));
        QCOMPARE(r.sequenceNumber, quint16(0));
        QCOMPARE(r.trueSequenceNumber, quint64(0));
        // byteCount counts the whole datagram, IPv4 header included, as the hand-fed case further
        // down also checks.
        QCOMPARE(r.byteCount, std::optional<int>(44));
        QVERIFY(r.duration >= 0.0 && r.duration < 2.0);
        // The IPv4 header of the reply is parsed and kept on the response; an echo that times out
        // has none.
        QVERIFY(r.ipHeader);
        QCOMPARE(r.ipHeader->versionAndHeaderLength, quint8(0x45));
        QCOMPARE(r.ipHeader->protocol, quint8(1));
        QVERIFY(r.ipHeader->timeToLive > 0);
        QCOMPARE(r.ipHeader->sourceAddress, (std::array<quint8, 4>{127, 0, 0, 1}));

        // The target ends the series: summary, counters reset, socket closed, pinger released.
        QCOMPARE(reports.results.size(), 1);
        QCOMPARE(reports.results.first().packetsTransmitted, quint64(1));
        QCOMPARE(reports.results.first().packetsReceived, quint64(1));
        QVERIFY(reports.results.first().roundtrip);
        // The pinger is released only once the series has finished, so this wait also proves that
        // it does not stay alive forever.
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
        // No further response arrived after the summary was delivered.
        QCOMPARE(reports.responses.size(), 1);
    }

    // Pingers running side by side each get the reply to their own echo (raw pingers share
    // one socket, which hands each reply to its pinger).
    void concurrentEchoes_data() { echoOverLoopback_data(); }
    void concurrentEchoes()
    {
        QFETCH(int, kind);
        if (kind >= 0) {
            REQUIRE_NAMESPACE();
            if (!PrivateNetwork::allowDatagramSockets(kind == int(IcmpSocket::Kind::datagram)))
                QSKIP("this namespace cannot refuse ICMP datagram sockets (a user namespace maps one group only)");
        }
        REQUIRE_SOCKET();

        constexpr int count = 20;
        // Constructed at full size before any attach, so no element moves after its address has
        // been captured.
        QList<Reports> reports(count);
        // Only weak pointers are kept: each pinger must keep itself alive until it finishes.
        QList<std::weak_ptr<IcmpPinger>> pingers;
        for (int i = 0; i < count; ++i) {
            auto created = IcmpPinger::create(QStringLiteral("127.0.0.%1").arg(i + 1), PingConfiguration(1.0, 5.0));
            if (!created.ok() && kind == int(IcmpSocket::Kind::raw))
                QSKIP("raw ICMP sockets are not allowed here");
            QVERIFY(created.ok());
            if (kind >= 0)
                QCOMPARE(int(*created.value()->socketKind()), kind);
            reports[i].attach(*created.value());
            created.value()->targetCount = 1;
            QCOMPARE(created.value()->start(), std::nullopt);
            pingers << created.value();
        }
        for (int i = 0; i < count; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(pingers[i].expired(), 15000);
            QCOMPARE(reports[i].responses.size(), 1);
            const PingResponse& r = reports[i].responses.first();
            QCOMPARE(errorKind(r), std::nullopt);
            QCOMPARE(r.ipHeader->sourceAddress, (std::array<quint8, 4>{127, 0, 0, quint8(i + 1)}));
        }
    }

    // A send that waits in an event loop held up for longer than the time-out (a busy
    // machine) is timed from the moment it goes out: the reply that follows at once is the
    // echo's answer, not a time-out, and its duration leaves out the wait.
    void echoSentLateIsTimedFromItsSend()
    {
        // With a 0.5 s time-out, the 800 ms sleep blocks the event loop for longer than the
        // time-out before the queued send can run.
        REQUIRE_SOCKET();
        auto created = IcmpPinger::create(QStringLiteral("127.0.0.1"), PingConfiguration(1.0, 0.5));
        QVERIFY(created.ok());
        IcmpPinger& pinger = *created.value();
        QList<PingResponse> responses;
        std::chrono::steady_clock::time_point answered;
        pinger.observer = [&](const PingResponse& r) {
            responses << r;
            answered = std::chrono::steady_clock::now();
        };
        pinger.targetCount = 1;
        QCOMPARE(pinger.start(), std::nullopt);
        QThread::msleep(800); // the send is still queued when the time-out falls due
        const auto holdEnded = std::chrono::steady_clock::now();
        QTRY_COMPARE_WITH_TIMEOUT(responses.size(), 1, 10000);
        QCOMPARE(errorKind(responses.first()), std::nullopt);
        // answered - holdEnded bounds the time from the end of the hold to the reply. A duration
        // timed from start() would include the 0.8 s hold and exceed that bound.
        QVERIFY(responses.first().duration <= std::chrono::duration<double>(answered - holdEnded).count());
    }

    // Echoes 0.02 s apart with no target, so the pinger runs until it is halted.
    void sequenceNumberWraps()
    {
        REQUIRE_SOCKET();
        auto created = IcmpPinger::create(QStringLiteral("127.0.0.1"), PingConfiguration(0.02, 2.0));
        QVERIFY(created.ok());
        const std::shared_ptr<IcmpPinger> pinger = created.value();
        Reports reports;
        reports.attach(*pinger);
        // The first echo uses 65535. The next one wraps to 0 in the 16-bit field, while
        // trueSequenceNumber counts echoes within the series and reads 1.
        pinger->setSequenceIndex(65535);
        QCOMPARE(pinger->start(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(reports.responses.size() >= 2, 10000);
        pinger->haltPinging(true);
        QCOMPARE(errorKind(reports.responses[0]), std::nullopt);
        QCOMPARE(errorKind(reports.responses[1]), std::nullopt);
        QCOMPARE(reports.responses[0].sequenceNumber, quint16(65535));
        QCOMPARE(reports.responses[1].sequenceNumber, quint16(0));
        QCOMPARE(reports.responses[1].trueSequenceNumber, quint64(1));
        // haltPinging(true) closes the socket.
        QVERIFY(!pinger->hasSocket());
    }

    // An echo nobody answers, inside the namespace.
    void timeOut()
    {
        // Needs the namespace, whose silent host gives the echo nobody to answer it.
        REQUIRE_NAMESPACE();
        REQUIRE_SOCKET();
        Reports reports;
        std::weak_ptr<IcmpPinger> weak;
        {
            auto created = IcmpPinger::create(PrivateNetwork::silentHost(), PingConfiguration(1.0, 2.0));
            QVERIFY(created.ok());
            reports.attach(*created.value());
            created.value()->targetCount = 1;
            QCOMPARE(created.value()->start(), std::nullopt);
            weak = created.value();
        }
        QTRY_COMPARE_WITH_TIMEOUT(reports.responses.size(), 1, 15000);
        const PingResponse& r = reports.responses.first();
        QCOMPARE(errorKind(r), std::optional(Kind::responseTimeout));
        // The time-out is 2.0 s; the small margin allows for timer slack.
        QVERIFY(r.duration >= 1.99);
        QCOMPARE(r.byteCount, std::nullopt);
        QVERIFY(!r.ipHeader);
        QCOMPARE(reports.results.size(), 1);
        QCOMPARE(reports.results.first().packetsTransmitted, quint64(1));
        QCOMPARE(reports.results.first().packetsReceived, quint64(0));
        QVERIFY(!reports.results.first().roundtrip);
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
    }

    // A send that fails is reported at once and retried with the same sequence number; the
    // time-out armed by the first send still reports that number when it expires.
    void sendFailureIsRetriedUntilTheFirstTimeOut()
    {
        // Timeline: the first send at 0 s fails, the retry at 1.0 s fails, and the time-out falls
        // due at 1.5 s, before a retry at 2.0 s could happen. That gives three responses, all with
        // sequence 0.
        REQUIRE_NAMESPACE();
        REQUIRE_SOCKET();
        Reports reports;
        std::weak_ptr<IcmpPinger> weak;
        {
            // Retries 1.0 s apart, the first time-out 1.5 s after the first send.
            auto created = IcmpPinger::create(PrivateNetwork::unroutedHost(), PingConfiguration(1.0, 1.5));
            QVERIFY(created.ok());
            reports.attach(*created.value());
            created.value()->targetCount = 1;
            QCOMPARE(created.value()->start(), std::nullopt);
            weak = created.value();
        }
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 15000);
        QCOMPARE(reports.responses.size(), 3);
        QCOMPARE(errorKind(reports.responses[0]), std::optional(Kind::requestError));
        QCOMPARE(errorKind(reports.responses[1]), std::optional(Kind::requestError));
        QCOMPARE(errorKind(reports.responses[2]), std::optional(Kind::responseTimeout));
        for (const PingResponse& r : reports.responses)
            QCOMPARE(r.sequenceNumber, quint16(0));
        QVERIFY(reports.responses[2].duration < 1.0); // measured from the retry's send, not the first
        QCOMPARE(reports.results.size(), 1);
        // The retries reuse the same echo, so only one packet counts as transmitted.
        QCOMPARE(reports.results.first().packetsTransmitted, quint64(1));
    }

    // A latency probe is one result, also where the pinger reports its echo three times (two
    // failed sends, then the time-out): a pass over the server list counts one per record. A
    // failed send is retried, so the result is the retry's answer or, here, the time-out.
    void latencyProbeReportsOnceWhenItsSendsFail()
    {
        // Resolution happens first because LatencyProbes::start takes the host name together with
        // its address bytes.
        REQUIRE_NAMESPACE();
        REQUIRE_SOCKET();
        const Fallible<QByteArray> address = IcmpPinger::resolveDestination(PrivateNetwork::unroutedHost());
        QVERIFY(address.ok());
        QList<PingResponse> reported;
        QCOMPARE(LatencyProbes::start(PrivateNetwork::unroutedHost(), address.value(),
                                      [&](const PingResponse& r) { reported << r; }),
                 std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 10000);
        QCOMPARE(errorKind(reported.first()), std::optional(Kind::responseTimeout));
        // Waits so that any extra report from the two failed sends would have time to arrive.
        QTest::qWait(200); // the time-out ends the pinger's series: nothing follows it
        QCOMPARE(reported.size(), 1);
    }

    // What a datagram does to an echo, fed by hand to a pinger whose target is 1 and which
    // does not halt there (so its counters stay readable).
    void receivedDatagram_data()
    {
        // what selects the datagram. delivered says whether it reaches the observer and counts as
        // the echo's answer.
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("killswitch");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<std::optional<PingError::Kind>>("error");
        QTest::newRow("the reply") << "reply" << false << true << std::optional<Kind>();
        // A different fingerprint marks the reply as another pinger's, so it is dropped without a
        // report.
        QTest::newRow("another pinger's reply") << "foreign" << false << false << std::optional<Kind>();
        QTest::newRow("damaged checksum") << "damaged" << false << true << std::optional(Kind::checksumMismatch);
        // With the kill switch set, even a valid reply is dropped.
        QTest::newRow("kill switch set") << "reply" << true << false << std::optional<Kind>();
        // An empty datagram is dropped without a report, unlike a short one.
        QTest::newRow("empty") << "empty" << false << false << std::optional<Kind>();
        // 30 bytes is the 20-byte IPv4 header plus only 10 bytes of ICMP, which is reported as
        // invalidLength.
        QTest::newRow("short") << "short" << false << true << std::optional(Kind::invalidLength);
    }
    void receivedDatagram()
    {
        QFETCH(QString, what);
        QFETCH(bool, killswitch);
        QFETCH(bool, delivered);
        QFETCH(std::optional<PingError::Kind>, error);
        REQUIRE_SOCKET();
        PingConfiguration configuration(1.0, 2.0);
        // Without the halt, the socket and the counters survive reaching the target, so they can
        // still be read afterwards.
        configuration.haltAfterTarget = false;
        const std::shared_ptr<IcmpPinger> pinger = idlePinger(configuration);
        QVERIFY(pinger);
        Reports reports;
        reports.attach(*pinger);
        pinger->targetCount = 1;
        pinger->setKillswitch(killswitch);

        QByteArray datagram;
        if (what == "reply")
            datagram = replyFor(*pinger, 0, pinger->fingerprint());
        else if (what == "damaged")
            datagram = replyFor(*pinger, 0, pinger->fingerprint(), true);
        else if (what == "foreign")
            datagram = replyFor(*pinger, 0, Fingerprint{9, 9, 9});
        else if (what == "short")
            datagram = replyFor(*pinger, 0, pinger->fingerprint()).left(30);
        // Goes straight into the receive path, with no socket traffic involved.
        pinger->handleSocketData(datagram);

        QCOMPARE(reports.responses.size(), delivered ? 1 : 0);
        QCOMPARE(pinger->responses().size(), delivered ? 1 : 0);
        // A delivered datagram advances the index even when it carries an error, and reaching the
        // target of 1 produces a summary without halting.
        QCOMPARE(pinger->sequenceIndex(), quint16(delivered ? 1 : 0));
        QVERIFY(pinger->erroredIndices().isEmpty()); // a reply never marks its echo as failed
        QCOMPARE(reports.results.size(), delivered ? 1 : 0);
        if (delivered) {
            const PingResponse& r = reports.responses.first();
            QCOMPARE(errorKind(r), error);
            // The IPv4 header is kept only for a reply that passed validation.
            QCOMPARE(r.ipHeader.has_value(), !error);
            // byteCount is the size of the datagram as fed in: 30 in the short row.
            QCOMPARE(r.byteCount, std::optional<int>(int(datagram.size())));
            QVERIFY(pinger->hasSocket()); // no halt at the target
        }
        // Stops the pinger so that the socket does not outlive the test.
        pinger->haltPinging(true);
    }

    // Without the halt, a later datagram that validation does not ignore is still delivered
    // and summarised again.
    void withoutHaltLaterDatagramsAreStillDelivered()
    {
        REQUIRE_SOCKET();
        PingConfiguration configuration(1.0, 2.0);
        configuration.haltAfterTarget = false;
        const std::shared_ptr<IcmpPinger> pinger = idlePinger(configuration);
        QVERIFY(pinger);
        Reports reports;
        reports.attach(*pinger);
        pinger->targetCount = 1;
        pinger->handleSocketData(replyFor(*pinger, 0, pinger->fingerprint()));
        // After the first reply the pinger expects index 1. A reply numbered 7 is delivered with
        // invalidSequenceIndex and leads to a second summary.
        pinger->handleSocketData(replyFor(*pinger, 7, pinger->fingerprint()));
        QCOMPARE(reports.responses.size(), 2);
        QCOMPARE(errorKind(reports.responses[1]), std::optional(Kind::invalidSequenceIndex));
        QCOMPARE(reports.results.size(), 2);
        // The second summary counts two transmitted and one received: the errored reply counts as
        // transmitted but not received.
        QCOMPARE(reports.results[1].packetsTransmitted, quint64(2));
        QCOMPARE(reports.results[1].packetsReceived, quint64(1));
        pinger->haltPinging(true);
    }

    // After a stop, a late time-out is recorded but reaches no observer.
    void lateTimeOutAfterStopIsNotDelivered()
    {
        REQUIRE_SOCKET();
        const std::shared_ptr<IcmpPinger> pinger = idlePinger();
        QVERIFY(pinger);
        Reports reports;
        reports.attach(*pinger);
        // Stopping an idle pinger produces its summary at once.
        pinger->stopPinging(true);
        QCOMPARE(reports.results.size(), 1);
        // The time-out is still recorded in responses(), but the stopped pinger keeps it from the
        // observer.
        pinger->handleTimeout();
        QCOMPARE(pinger->responses().size(), 1);
        QCOMPARE(errorKind(pinger->responses().first()), std::optional(Kind::responseTimeout));
        QVERIFY(reports.responses.isEmpty());
        pinger->haltPinging(true);
    }
};

// Runs the tests under a core application without a GUI. The event loop it provides drives the
// timers and QTRY waits, and the moc output is included because the Q_OBJECT class is declared in
// this file.
QTEST_GUILESS_MAIN(tst_IcmpPinger)
#include "tst_IcmpPinger.moc"
