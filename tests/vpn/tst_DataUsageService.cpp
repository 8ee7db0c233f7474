/*
 * Checks how DataUsageService sorts network links into a Wi-Fi pair, a cellular pair or no pair,
 * and how readInterfaceCounters sums each pair's received and sent bytes. Where a fake sysfs tree
 * knows a link, the tree decides its kind; otherwise the name and the loopback flag decide.
 * initTestCase builds that tree once and points the service at it with setSysfsRoot. Each counting
 * test installs its own FakeInterfaceList as the list the service reads. Tests that point the
 * service at another tree point it back at the shared one before they return.
 */
#include "support/FakeInterfaceList.h"
#include "support/FakeSysfs.h"
#include "vpn/DataUsageService.h"

#include <QFile>
#include <QTest>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

// Kind must be a registered metatype to serve as a QTest column and to be read back with QFETCH.
Q_DECLARE_METATYPE(DataUsageService::LinkKind)

// The interface byte counters: which links count in which pair, one count per link, and the
// counters summed without loss, past the 4 GiB of the 32-bit ones.
class tst_DataUsageService : public QObject
{
    Q_OBJECT

    FakeSysfs m_sysfs;

    using Kind = DataUsageService::LinkKind;

private Q_SLOTS:
    void initTestCase()
    {
        using Link = FakeSysfs::Link;
        // One entry per sysfs case in classification_data; the row labels there say what each
        // entry stands for.
        m_sysfs.addLink("enp3s0", Link{});
        m_sysfs.addLink("eth1", Link{});
        m_sysfs.addLink("wlp2s0", Link{1, true, "", true});
        m_sysfs.addLink("wlan0", Link{1, true, "wlan", false});
        m_sysfs.addLink("wwan0", Link{65534, true, "wwan", false});
        m_sysfs.addLink("enx0c5b8f279a64", Link{1, true, "wwan", false});
        m_sysfs.addLink("wwp0s20f0u6", Link{519, true, "", false});
        m_sysfs.addLink("rmnet0", Link{519, true, "", false});
        m_sysfs.addLink("lo", Link{772, false, "", false});
        m_sysfs.addLink("tun0", Link{65534, false, "", false});
        m_sysfs.addLink("wg0", Link{65534, false, "", false});
        m_sysfs.addLink("docker0", Link{1, false, "bridge", false});
        m_sysfs.addLink("veth12ab", Link{1, false, "", false});
        m_sysfs.addLink("enp3s0.10", Link{1, false, "vlan", false});
        // Set once here; classification and the counting tests that use these names read through
        // this root.
        DataUsageService::setSysfsRoot(m_sysfs.root());
    }

    void classification_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<unsigned int>("flags");
        QTest::addColumn<Kind>("expected");
        // Known to sysfs.
        QTest::newRow("wired") << "enp3s0" << 0u << Kind::wifi;
        // Wired links fall in the Wi-Fi pair whatever their name, so the pair is really "not
        // cellular".
        QTest::newRow("wired, any name") << "eth1" << 0u << Kind::wifi;
        QTest::newRow("wireless folder") << "wlp2s0" << 0u << Kind::wifi;
        QTest::newRow("wlan devtype") << "wlan0" << 0u << Kind::wifi;
        QTest::newRow("wwan devtype") << "wwan0" << 0u << Kind::cellular;
        // The sysfs device type outranks a name that reads like Ethernet.
        QTest::newRow("wwan named like Ethernet") << "enx0c5b8f279a64" << 0u << Kind::cellular;
        QTest::newRow("raw IP modem, ww name") << "wwp0s20f0u6" << 0u << Kind::cellular;
        // Built like wwp0s20f0u6 but without a ww name, so it comes out ignored: for these links
        // the name settles the kind.
        QTest::newRow("raw IP, other name") << "rmnet0" << 0u << Kind::ignored;
        QTest::newRow("loopback type") << "lo" << 0u << Kind::ignored;
        QTest::newRow("tunnel") << "tun0" << 0u << Kind::ignored;
        QTest::newRow("wireguard") << "wg0" << 0u << Kind::ignored;
        QTest::newRow("bridge") << "docker0" << 0u << Kind::ignored;
        QTest::newRow("veth") << "veth12ab" << 0u << Kind::ignored;
        QTest::newRow("vlan") << "enp3s0.10" << 0u << Kind::ignored;
        // Unknown to sysfs: the name decides.
        QTest::newRow("en0") << "en0" << 0u << Kind::wifi;
        QTest::newRow("en5") << "en5" << 0u << Kind::wifi;
        QTest::newRow("wl0") << "wl0" << 0u << Kind::wifi;
        QTest::newRow("ww0") << "ww0" << 0u << Kind::cellular;
        QTest::newRow("utun3") << "utun3" << 0u << Kind::ignored;
        QTest::newRow("bridge0") << "bridge0" << 0u << Kind::ignored;
        QTest::newRow("pdp_ip0") << "pdp_ip0" << 0u << Kind::ignored;
        // The loopback flag is checked ahead of the name, so even an en name is ignored.
        QTest::newRow("loopback flag beats the name") << "en9" << unsigned(IFF_LOOPBACK) << Kind::ignored;
        // A name with path parts must come out ignored rather than be classified from whatever
        // that path reaches.
        QTest::newRow("path in the name") << "../../../etc" << 0u << Kind::ignored;
    }
    void classification()
    {
        QFETCH(QString, name);
        QFETCH(unsigned int, flags);
        QFETCH(Kind, expected);
        // classify takes the link name and the interface flags as getifaddrs reports them.
        QCOMPARE(DataUsageService::classify(name, flags), expected);
    }

    void eachLinkCountsOnceInItsPair()
    {
        FakeInterfaceList list;
        // Loopback by flag, utun3 and docker0 by kind: their large figures must show up in no sum.
        list.add({"lo", AF_PACKET, IFF_LOOPBACK, 5000, 5000});
        // en0 has three entries, one per address family, each 100/200; it counts once, so
        // wifiReceived is 100 + 1 from enp3s0 = 101 and wifiSent is 200 + 2 = 202.
        list.add({"en0", AF_PACKET, 0, 100, 200});
        list.add({"en0", AF_INET, 0, 100, 200});
        list.add({"en0", AF_INET6, 0, 100, 200});
        list.add({"enp3s0", AF_PACKET, 0, 1, 2});
        list.add({"wwan0", AF_PACKET, 0, 10, 20});
        list.add({"utun3", AF_PACKET, 0, 7000, 7000});
        list.add({"docker0", AF_PACKET, 0, 8000, 8000});
        // Entries without a name, an address or data are skipped.
        list.add({QByteArray(), AF_PACKET, 0, 9000, 9000});
        list.add({"en1", AF_PACKET, 0, 9000, 9000, false, true});
        list.add({"en2", AF_PACKET, 0, 9000, 9000, true, false});
        list.install();

        const InterfaceCounters sums = DataUsageService::readInterfaceCounters();
        QCOMPARE(sums.wifiReceived, 101u);
        QCOMPARE(sums.wifiSent, 202u);
        QCOMPARE(sums.cellularReceived, 10u);
        QCOMPARE(sums.cellularSent, 20u);
        // received() and sent() add the two pairs: 101 + 10 = 111 and 202 + 20 = 222.
        QCOMPARE(sums.received(), 111u);
        QCOMPARE(sums.sent(), 222u);
    }

    void thirtyTwoBitCountersSumWithoutLoss()
    {
        FakeInterfaceList list;
        // en0 and en1 are absent from the sysfs tree, so their names put both in the Wi-Fi pair
        // with their 32-bit figures; 0xFFFFFFFF twice is 0x1FFFFFFFE, which a 32-bit sum would cut
        // to 0xFFFFFFFE.
        list.add({"en0", AF_PACKET, 0, 0xFFFFFFFFu, 1});
        list.add({"en1", AF_PACKET, 0, 0xFFFFFFFFu, 2});
        list.install();
        const InterfaceCounters sums = DataUsageService::readInterfaceCounters();
        QCOMPARE(sums.wifiReceived, Q_UINT64_C(0x1FFFFFFFE));
        // No link here is cellular, so that pair stays at zero.
        QCOMPARE(sums.cellularReceived, 0u);
        QCOMPARE(sums.cellularSent, 0u);
    }

    // A link's counters keep counting past 4 GiB: the list's 32-bit figures wrap to a small
    // number, the link's 64-bit ones in sysfs go on, and the sums follow them. A link whose
    // 64-bit counters cannot be read keeps its 32-bit figures.
    void countersCrossingFourGiB()
    {
        // A tree of its own, so statistics can be set per link without touching the shared one.
        FakeSysfs sysfs;
        sysfs.addLink("enp3s0", FakeSysfs::Link{});
        sysfs.addLink("wwan0", FakeSysfs::Link{65534, true, "wwan", false});
        sysfs.addLink("eth1", FakeSysfs::Link{});
        DataUsageService::setSysfsRoot(sysfs.root());
        constexpr quint64 wrap = Q_UINT64_C(1) << 32;
        FakeInterfaceList list;
        list.add({"enp3s0", AF_PACKET, 0, quint32(wrap - 100), quint32(wrap - 10)});
        list.add({"wwan0", AF_PACKET, 0, 5, 6});
        // eth1 gets no statistics, so its 32-bit 70 and 80 are what count for it.
        list.add({"eth1", AF_PACKET, 0, 70, 80});
        list.install();
        sysfs.setStatistics("enp3s0", wrap - 100, wrap - 10);
        // wwan0's 64-bit counters lie far beyond the list's 5 and 6, and the sums follow the sysfs
        // figures.
        sysfs.setStatistics("wwan0", 3 * wrap + 5, 2 * wrap + 6);

        InterfaceCounters before = DataUsageService::readInterfaceCounters();
        QCOMPARE(before.wifiReceived, wrap - 100 + 70);
        QCOMPARE(before.wifiSent, wrap - 10 + 80);
        QCOMPARE(before.cellularReceived, 3 * wrap + 5);
        QCOMPARE(before.cellularSent, 2 * wrap + 6);

        // 600 bytes later the 32-bit figures have wrapped.
        list.setCounters("enp3s0", 500, 590);
        sysfs.setStatistics("enp3s0", wrap + 500, wrap + 590);
        const InterfaceCounters after = DataUsageService::readInterfaceCounters();
        QCOMPARE(after.wifiReceived, wrap + 500 + 70);
        QCOMPARE(after.wifiSent, wrap + 590 + 80);
        // Received goes from (wrap − 30) + (3·wrap + 5) to (wrap + 570) + (3·wrap + 5), a
        // difference of 600; sent goes from wrap + 70 to wrap + 670 in the Wi-Fi pair, also 600.
        QCOMPARE(after.received() - before.received(), Q_UINT64_C(600));
        QCOMPARE(after.sent() - before.sent(), Q_UINT64_C(600));

        // An unreadable 64-bit counter is not taken for 0.
        QFile::remove(sysfs.root() + "/class/net/enp3s0/statistics/tx_bytes");
        // With tx_bytes gone, enp3s0 falls back to its 32-bit figures in both directions, although
        // rx_bytes is still there: 500 plus eth1's 70.
        QCOMPARE(DataUsageService::readInterfaceCounters().wifiReceived, Q_UINT64_C(500 + 70));

        // Back to the shared tree, which the tests that follow rely on.
        DataUsageService::setSysfsRoot(m_sysfs.root());
    }

    void unreadableListGivesZeros()
    {
        FakeInterfaceList list;
        list.add({"en0", AF_PACKET, 0, 100, 200});
        // However readable the entry, a list that fails to read gives the all-zero
        // InterfaceCounters, not a partial sum.
        list.setFailing(true);
        list.install();
        QCOMPARE(DataUsageService::readInterfaceCounters(), InterfaceCounters{});
    }

    void systemListWithNothingRecognised()
    {
        // The machine's own list, read many times, over a sysfs that calls every link virtual
        // and names that fall in no pair.
        FakeSysfs virtualOnly;
        // Starts empty and is filled below with one entry per name the machine reports, each
        // marked like the virtual links classification ignores.
        DataUsageService::setSysfsRoot(virtualOnly.root());
        struct ifaddrs* head = nullptr;
        // getifaddrs returns 0 on success; without the real list the test has nothing to read.
        QCOMPARE(getifaddrs(&head), 0);
        for (ifaddrs* e = head; e; e = e->ifa_next) {
            // Entries may have no name; those are skipped.
            if (e->ifa_name)
                virtualOnly.addLink(QString::fromLocal8Bit(e->ifa_name), FakeSysfs::Link{1, false, "", false});
        }
        // The names were copied into the tree, so the list can be freed before the reads.
        freeifaddrs(head);
        // Each of the 200 reads of the real list must give zeros, however often it is read.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(DataUsageService::readInterfaceCounters(), InterfaceCounters{});
        // Back to the shared tree for the tests that follow.
        DataUsageService::setSysfsRoot(m_sysfs.root());
    }
};

QTEST_GUILESS_MAIN(tst_DataUsageService)
#include "tst_DataUsageService.moc"
