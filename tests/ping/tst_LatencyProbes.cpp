#include "PrivateNetwork.h"
#include "ping/LatencyProbes.h"
#include "platform/ConsoleLog.h"
#include "screens/DataUsageVM.h"
#include "state/Localization.h"

#include <QTest>
#include <QtEndian>
#include <cstring>

// The one-echo probes and how an echo's duration becomes a record's ping.
class tst_LatencyProbes : public QObject
{
    Q_OBJECT

    QStringList m_printed;

    static PingResponse responseAfter(double seconds, bool timedOut)
    {
        PingResponse r;
        r.duration = seconds;
        if (timedOut)
            r.error = PingError::of(PingError::Kind::responseTimeout);
        return r;
    }

private Q_SLOTS:
    void init()
    {
        m_printed.clear();
        ConsoleLog::setSink([this](const QString& line) { m_printed << line; });
    }
    void cleanup() { ConsoleLog::setSink({}); }

    // An answered echo stores its milliseconds modulo 1000; an echo without a valid answer
    // marks the record "no answer" and leaves no ping, whatever it held.
    void storedPing_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<std::optional<PingError>>("error");
        QTest::addColumn<double>("stored"); // -1: no answer
        using K = PingError::Kind;
        const std::optional<PingError> none;
        QTest::newRow("23.4 ms") << 0.0234 << none << 23.0;
        QTest::newRow("999.9 ms") << 0.9999 << none << 999.0;
        QTest::newRow("1234.5 ms") << 1.2345 << none << 234.0;
        QTest::newRow("time-out 4 ms late") << 2.004 << std::optional(PingError::of(K::responseTimeout)) << -1.0;
        QTest::newRow("time-out on the mark") << 2.000 << std::optional(PingError::of(K::responseTimeout)) << -1.0;
        QTest::newRow("send failed") << 0.001 << std::optional(PingError::of(K::requestError)) << -1.0;
        QTest::newRow("reply failed validation") << 0.010 << std::optional(PingError::invalidType(8)) << -1.0;
    }
    void storedPing()
    {
        QFETCH(double, seconds);
        QFETCH(std::optional<PingError>, error);
        QFETCH(double, stored);
        auto group = std::make_shared<GroupServerDTO>();
        auto server = std::make_shared<ServerDTO>();
        group->setPing(45.0);
        server->setPing(45.0);
        PingResponse response;
        response.duration = seconds;
        response.error = error;
        int completions = 0;
        storeGroupServerPing(group, [&] { ++completions; })(response);
        storeServerPing(server, [&] { ++completions; })(response);
        const std::optional<double> expected = stored < 0 ? std::nullopt : std::optional(stored);
        QCOMPARE(group->ping(), expected);
        QCOMPARE(server->ping(), expected);
        QCOMPARE(group->noAnswer(), stored < 0);
        QCOMPARE(server->noAnswer(), stored < 0);
        QCOMPARE(completions, 2);

        // The next answer clears the state.
        storeGroupServerPing(group, {})(responseAfter(0.012, false));
        QCOMPARE(group->ping(), std::optional(12.0));
        QVERIFY(!group->noAnswer());
    }

    // The pinger refuses a message whose folded sum is 0xFFFF, a reply as well as a request.
    // A reply's sum is its request's minus the type, so a fingerprint whose request can be
    // written may still give a reply that fails validation: the probe would mark a server
    // that answered "no answer". Such a pinger is not used for a probe.
    void echoCanBeJudged_data()
    {
        QTest::addColumn<quint8>("refusedType"); // the type whose sum is made 0xFFFF; 255: none
        QTest::addColumn<bool>("judged");
        QTest::newRow("ordinary") << quint8(255) << true;
        QTest::newRow("request cannot be written") << quint8(ICMPType::EchoRequest) << false;
        QTest::newRow("reply cannot be checked") << quint8(ICMPType::EchoReply) << false;
    }
    void echoCanBeJudged()
    {
        QFETCH(quint8, refusedType);
        QFETCH(bool, judged);
        const quint16 identifier = 0x9c41;
        EchoPacketHeader header;
        header.type = refusedType == 255 ? quint8(ICMPType::EchoReply) : refusedType;
        header.identifier = qToBigEndian(identifier);
        header.fingerprint = Fingerprint{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        if (refusedType != 255) {
            // The checksum of the rest is the word that completes its sum to 0xFFFF: it goes
            // into the first fingerprint word.
            header.fingerprint[0] = header.fingerprint[1] = 0;
            const Fallible<quint16> rest = IcmpPinger::checksum(header, {});
            QVERIFY(rest.ok());
            std::memcpy(header.fingerprint.data(), &rest.value(), 2);
            QCOMPARE(IcmpPinger::checksum(header, {}).error().kind, PingError::Kind::checksumOutOfBounds);
        }
        QCOMPARE(LatencyProbes::echoCanBeJudged(identifier, header.fingerprint), judged);

        if (refusedType == quint8(ICMPType::EchoReply)) {
            // The request goes out, and the reply the host sends back (checksum 0x0000, as
            // RFC 1071 gives it) fails validation.
            QVERIFY(IcmpPinger::makeEchoRequest(identifier, 0, header.fingerprint, 16).ok());
            QByteArray datagram(IPHeader::size, 0);
            datagram[0] = 0x45;
            datagram[9] = 1;
            QByteArray message(EchoPacketHeader::size, 0);
            header.checksum = 0;
            header.write(reinterpret_cast<quint8*>(message.data()));
            datagram += message;
            const Fallible<bool> valid = IcmpPinger::validateResponse(
                std::span(reinterpret_cast<const quint8*>(datagram.constData()), size_t(datagram.size())),
                IcmpPinger::EchoExpectation{identifier, header.fingerprint, 0, {}});
            QVERIFY(!valid.ok());
            QCOMPARE(valid.error().kind, PingError::Kind::checksumOutOfBounds);
        }
    }

    void releasedRecordStillCompletes()
    {
        auto group = std::make_shared<GroupServerDTO>();
        int completions = 0;
        const IcmpPinger::Observer observer = storeGroupServerPing(group, [&] { ++completions; });
        const std::weak_ptr<GroupServerDTO> weak = group;
        group.reset();
        QVERIFY(weak.expired()); // the observer does not keep it alive
        observer(responseAfter(0.01, false));
        QCOMPARE(completions, 1);
    }

    // Passes overlap: a result that arrives after a later probe of the same record began is
    // dropped, whichever comes first, and its completion still runs.
    void laterProbeWins_data()
    {
        QTest::addColumn<bool>("earlierAnswers");
        QTest::addColumn<bool>("laterAnswers");
        QTest::addColumn<bool>("earlierLast");
        QTest::newRow("earlier times out after the later answered") << false << true << true;
        QTest::newRow("earlier answers after the later timed out") << true << false << true;
        QTest::newRow("earlier times out before the later answers") << false << true << false;
    }
    void laterProbeWins()
    {
        QFETCH(bool, earlierAnswers);
        QFETCH(bool, laterAnswers);
        QFETCH(bool, earlierLast);
        auto group = std::make_shared<GroupServerDTO>();
        auto server = std::make_shared<ServerDTO>();
        int completions = 0;
        const IcmpPinger::Observer earlier[] = {storeGroupServerPing(group, [&] { ++completions; }),
                                                storeServerPing(server, [&] { ++completions; })};
        const IcmpPinger::Observer later[] = {storeGroupServerPing(group, [&] { ++completions; }),
                                              storeServerPing(server, [&] { ++completions; })};
        for (int i = 0; i < 2; ++i) {
            const auto finishEarlier = [&] { earlier[i](responseAfter(earlierAnswers ? 0.007 : 2.0, !earlierAnswers)); };
            if (!earlierLast)
                finishEarlier();
            later[i](responseAfter(laterAnswers ? 0.012 : 2.0, !laterAnswers));
            if (earlierLast)
                finishEarlier();
        }
        QCOMPARE(completions, 4);
        const std::optional<double> expected = laterAnswers ? std::optional(12.0) : std::nullopt;
        QCOMPARE(group->ping(), expected);
        QCOMPARE(server->ping(), expected);
        QCOMPARE(group->noAnswer(), !laterAnswers);
        QCOMPARE(server->noAnswer(), !laterAnswers);
    }

    void groupWithoutPingAddressIsLeftAlone()
    {
        auto group = std::make_shared<GroupServerDTO>();
        group->setPing(12.0);
        int completions = 0;
        pingGroupServer(group, [&] { ++completions; });
        QCOMPARE(group->ping(), std::optional(12.0));
        QCOMPARE(completions, 0);
        QVERIFY(m_printed.isEmpty());
    }

    // A host that needs no resolver and cannot be probed fails before the call returns.
    void probeThatCannotStartHasNoAnswerAtOnce()
    {
        auto group = std::make_shared<GroupServerDTO>();
        group->pingAddress = QString(); // does not resolve
        group->setPing(55.0);
        int completions = 0;
        pingGroupServer(group, [&] { ++completions; });
        QCOMPARE(completions, 1);
        QCOMPARE(group->ping(), std::nullopt);
        QVERIFY(group->noAnswer());
        QCOMPARE(m_printed, QStringList{PingError::of(PingError::Kind::addressLookupError).localizedDescription()});

        group->setPing(55.0);
        pingAddressOnce(group, DataUsageVM::shared());
        QCOMPARE(DataUsageVM::shared().pingLabel(), QString(QChar(0x2014))); // no answer: no latency
    }

    void loopbackProbeFillsThePing()
    {
        const QString noSocket = PrivateNetwork::socketUnavailableReason();
        if (!noSocket.isEmpty())
            QSKIP(qPrintable(noSocket));
        auto group = std::make_shared<GroupServerDTO>();
        group->pingAddress = QStringLiteral("127.0.0.1");
        int completions = 0;
        pingGroupServer(group, [&] { ++completions; });
        QCOMPARE(completions, 0); // the result comes later, from the event loop
        QTRY_COMPARE_WITH_TIMEOUT(completions, 1, 10000);
        QVERIFY(group->ping());
        QVERIFY(*group->ping() >= 0.0 && *group->ping() < 1000.0);
        QVERIFY(!group->noAnswer());
        QVERIFY(m_printed.isEmpty());

        DataUsageVM& vm = DataUsageVM::shared();
        group->setPing(std::nullopt);
        pingAddressOnce(group, vm);
        QTRY_VERIFY_WITH_TIMEOUT(group->ping().has_value(), 10000);
        QCOMPARE(vm.pingLabel(), QString::number(*group->ping(), 'f', 1) + QLatin1Char(' ') + localized(QStringLiteral("MS")));
    }
};

QTEST_GUILESS_MAIN(tst_LatencyProbes)
#include "tst_LatencyProbes.moc"
