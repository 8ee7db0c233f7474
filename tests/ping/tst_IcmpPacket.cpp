/*
 * Checks how IcmpPinger builds ICMP echo requests and judges received IPv4 datagrams. The helpers
 * build messages and datagrams on their own, with an independent RFC 1071 checksum, so each
 * expected byte comes from this file rather than from the code under test. Table rows feed
 * validate, which runs each datagram through validateExact, a copy in a heap buffer of exactly its
 * size, against an expectation of identifier 0x1235, current sequence 4 and a list of echoes
 * already reported as failed. The last test only demands that every truncation, byte flip and
 * random datagram returns some result.
 */
#include "ping/IcmpPinger.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <vector>

// The metatypes let PingError and its optional serve as QFETCH columns; toString lets QCOMPARE
// print both sides of a mismatched PingError.
Q_DECLARE_METATYPE(PingError)
Q_DECLARE_METATYPE(std::optional<PingError>)

char* toString(const PingError& e)
{
    return QTest::toString(QStringLiteral("PingError(kind %1, received %2, expected %3, calculated %4, err %5)")
                               .arg(int(e.kind)).arg(e.received).arg(e.expected).arg(e.calculated).arg(e.err));
}

namespace {

using Bytes = std::vector<quint8>;

// The fingerprint the expectation and the requests use; theirs differs from it in every byte, so a
// message carrying it is not one of ours.
const Fingerprint ours = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                          0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
const Fingerprint theirs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// RFC 1071 written independently of the code under test: big-endian words, end-around carry.
quint16 internetChecksum(const Bytes& message)
{
    // A 32-bit accumulator takes every 16-bit word, and the carries are folded in afterwards.
    quint32 sum = 0;
    // Bytes pair up as big-endian words: {0x12, 0x34} adds 0x1234.
    for (size_t i = 0; i + 1 < message.size(); i += 2)
        sum += quint32(message[i]) << 8 | message[i + 1];
    // An odd last byte counts as the high byte of a word padded with zero.
    if (message.size() % 2)
        sum += quint32(message.back()) << 8;
    // Folds carries back in until the sum fits 16 bits: 0x1FFFE becomes 0x0001 + 0xFFFE = 0xFFFF.
    while (sum >> 16)
        sum = (sum >> 16) + (sum & 0xFFFF);
    // Over a message whose checksum field is already correct the words sum to 0xFFFF, so this
    // returns 0.
    return quint16(~sum);
}

// An ICMP message: type, code, checksum (correct unless told), identifier, sequence number,
// fingerprint, filler.
Bytes icmpMessage(quint8 type, quint16 identifier, quint16 sequence, const Fingerprint& fingerprint,
                  const Bytes& filler = {}, quint8 code = 0)
{
    // Filler goes at offset 24, after 8 header bytes and a 16-byte fingerprint such as ours.
    Bytes m(8 + fingerprint.size() + filler.size(), 0);
    // Identifier and sequence are written big-endian; the checksum bytes stay zero while the sum
    // is taken.
    const quint8 head[8] = {type, code, 0, 0, quint8(identifier >> 8), quint8(identifier), quint8(sequence >> 8),
                            quint8(sequence)};
    std::copy(std::begin(head), std::end(head), m.begin());
    std::copy(fingerprint.begin(), fingerprint.end(), m.begin() + 8);
    std::copy(filler.begin(), filler.end(), m.begin() + 24);
    // The sum is taken with the field at zero and stored big-endian; a nonzero code still gets a
    // correct checksum, so only the code is wrong.
    const quint16 sum = internetChecksum(m);
    m[2] = quint8(sum >> 8);
    m[3] = quint8(sum);
    return m;
}

// The message behind an IPv4 header of headerWords 32-bit words.
Bytes datagram(const Bytes& message, int headerWords = 5, quint8 protocol = 1)
{
    Bytes d(size_t(headerWords * 4), 0);
    // Version 4 in the high nibble and the header length in words in the low one: 5 gives 0x45, a
    // 20-byte header.
    d[0] = quint8(0x40 | headerWords);
    d[8] = 64;
    // Byte 9 is the protocol: 1 for ICMP; the tables also use 17 for UDP.
    d[9] = protocol;
    const quint8 source[4] = {127, 0, 0, 1};
    std::memcpy(d.data() + 12, source, 4);
    std::memcpy(d.data() + 16, source, 4);
    d.insert(d.end(), message.begin(), message.end());
    return d;
}

// What a valid reply is checked against in the tables: identifier 0x1235, current echo 4,
// echo 3 already reported as failed.
IcmpPinger::EchoExpectation expectation(QList<int> errored = {3})
{
    return IcmpPinger::EchoExpectation{0x1235, ours, 4, std::move(errored)};
}

// Validates a copy in a buffer of exactly the datagram's size, so that the sanitizer sees any
// read past its end.
Fallible<bool> validateExact(const Bytes& d, const IcmpPinger::EchoExpectation& e)
{
    // At least one byte is allocated so that an empty datagram still gets a valid pointer; the
    // span keeps length 0.
    std::unique_ptr<quint8[]> exact(new quint8[d.size() ? d.size() : 1]);
    if (!d.empty())
        std::memcpy(exact.get(), d.data(), d.size());
    return IcmpPinger::validateResponse(std::span<const quint8>(exact.get(), d.size()), e);
}

Bytes toBytes(const QByteArray& a)
{
    return Bytes(a.begin(), a.end());
}

} // namespace

// Echo requests on the wire and the judgement of received datagrams.
class tst_IcmpPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The built length is 8 header bytes plus the payload, that is the fingerprint and any filler;
    // a payload below 16 is raised to 16 (8 gives 24), and an odd one is refused.
    void echoRequest_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<int>("length"); // 0: the build fails
        QTest::newRow("16: no filler") << 16 << 24;
        QTest::newRow("below 16 is not honoured") << 8 << 24;
        QTest::newRow("18: two filler bytes") << 18 << 26;
        QTest::newRow("56: forty filler bytes") << 56 << 64;
        QTest::newRow("17: odd payload") << 17 << 0;
    }
    void echoRequest()
    {
        QFETCH(int, payloadSize);
        QFETCH(int, length);
        // Identifier 0xBEEF and sequence 0x0102 must appear big-endian at bytes 4 to 7.
        const Fallible<QByteArray> built = IcmpPinger::makeEchoRequest(0xBEEF, 0x0102, ours, payloadSize);
        if (length == 0) {
            QVERIFY(!built.ok());
            QCOMPARE(built.error(), PingError::of(PingError::Kind::unexpectedPayloadLength));
            return;
        }
        QVERIFY(built.ok());
        const Bytes r = toBytes(built.value());
        QCOMPARE(int(r.size()), length);
        // Type 8, echo request, with code 0.
        QCOMPARE(r[0], quint8(8));
        QCOMPARE(r[1], quint8(0));
        QCOMPARE((Bytes{r[4], r[5], r[6], r[7]}), (Bytes{0xBE, 0xEF, 0x01, 0x02}));
        QVERIFY(std::equal(ours.begin(), ours.end(), r.begin() + 8));
        // The checksum makes the whole message sum to 0xFFFF (its complement to 0).
        QCOMPARE(internetChecksum(r), quint16(0));
    }

    void fillerMakesRequestsDiffer()
    {
        // A payload of 48 leaves 32 filler bytes; two such builds must differ, and so must their
        // checksums at bytes 2 and 3.
        const auto a = IcmpPinger::makeEchoRequest(7, 9, ours, 48);
        const auto b = IcmpPinger::makeEchoRequest(7, 9, ours, 48);
        QVERIFY(a.ok() && b.ok());
        QVERIFY(a.value() != b.value());
        QVERIFY(a.value().mid(2, 2) != b.value().mid(2, 2));
        // With a payload of 16 there is no filler, and two builds are identical.
        QCOMPARE(IcmpPinger::makeEchoRequest(7, 9, ours, 16).value(), IcmpPinger::makeEchoRequest(7, 9, ours, 16).value());
    }

    void checksumMatchesTheInternetChecksum_data()
    {
        QTest::addColumn<quint16>("identifier");
        QTest::addColumn<quint16>("sequence");
        QTest::addColumn<int>("fillerLength");
        QTest::newRow("zeroes") << quint16(0) << quint16(0) << 0;
        QTest::newRow("high bytes") << quint16(0xFFFE) << quint16(0xFF00) << 0;
        QTest::newRow("with filler") << quint16(0x1234) << quint16(65535) << 6;
    }
    void checksumMatchesTheInternetChecksum()
    {
        QFETCH(quint16, identifier);
        QFETCH(quint16, sequence);
        QFETCH(int, fillerLength);
        Bytes filler;
        for (int i = 0; i < fillerLength; ++i)
            filler.push_back(quint8(0xF0 + i));
        // A type-0 message built here gives the expected checksum bytes at offsets 2 and 3.
        const Bytes expected = icmpMessage(0, identifier, sequence, ours, filler);
        const EchoPacketHeader header = EchoPacketHeader::read(expected.data());
        const Fallible<quint16> sum = IcmpPinger::checksum(header, filler);
        QVERIFY(sum.ok());
        // The two bytes of the returned value, as they lie in memory, must equal the big-endian
        // bytes on the wire.
        quint8 written[2];
        std::memcpy(written, &sum.value(), 2); // written back as it lies in host order
        QCOMPARE(written[0], expected[2]);
        QCOMPARE(written[1], expected[3]);
    }

    void checksumRefusals()
    {
        // Type 8 with identifier 0xF7FF over zeroes folds to exactly 0xFFFF.
        const Fingerprint zeroes{};
        // 0x0800 for type 8 plus 0xF7FF gives 0xFFFF with no carry, and the build is refused with
        // checksumOutOfBounds.
        QCOMPARE(IcmpPinger::makeEchoRequest(0xF7FF, 0, zeroes, 16).error(),
                 PingError::of(PingError::Kind::checksumOutOfBounds));
        EchoPacketHeader odd = EchoPacketHeader::read(icmpMessage(0, 1, 1, ours).data());
        const Bytes oneByte = {0xAA};
        // A single filler byte makes the payload odd, which checksum refuses.
        QCOMPARE(IcmpPinger::checksum(odd, oneByte).error(), PingError::of(PingError::Kind::unexpectedPayloadLength));
    }

    // A header offset exists only for version 4 with protocol 1 and a header of at least 5 words,
    // and the datagram must hold offset + 24 bytes: 20 + 24 = 44 accepts 44 bytes but not 43, and
    // 24 + 24 = 48 rejects 0x46 at 44 bytes.
    void echoHeaderOffset_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("firstByte");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("offset"); // -1: none
        QTest::newRow("43 bytes") << 43 << 0x45 << 1 << -1;
        QTest::newRow("44 bytes") << 44 << 0x45 << 1 << 20;
        QTest::newRow("IPv6 version nibble") << 44 << 0x60 << 1 << -1;
        QTest::newRow("UDP") << 44 << 0x45 << 17 << -1;
        QTest::newRow("options, too short for them") << 44 << 0x46 << 1 << -1;
        QTest::newRow("options") << 48 << 0x46 << 1 << 24;
        QTest::newRow("header length below 20 bytes") << 44 << 0x41 << 1 << -1;
        QTest::newRow("header length 0") << 44 << 0x40 << 1 << -1;
    }
    void echoHeaderOffset()
    {
        QFETCH(int, length);
        QFETCH(int, firstByte);
        QFETCH(int, protocol);
        QFETCH(int, offset);
        // All bytes are zero apart from the version and length byte and the protocol.
        Bytes d(size_t(length), 0);
        d[0] = quint8(firstByte);
        d[9] = quint8(protocol);
        // value_or(-1) maps "no offset" onto the table's -1.
        QCOMPARE(IcmpPinger::echoHeaderOffset(d).value_or(-1), offset);
    }

    void validate_data()
    {
        QTest::addColumn<std::vector<quint8>>("bytes");
        QTest::addColumn<QList<int>>("errored");
        QTest::addColumn<int>("accepted"); // 1 true, 0 false, -1 the error
        QTest::addColumn<std::optional<PingError>>("error");
        using K = PingError::Kind;
        // A reply that matches the expectation in every field: type 0, identifier 0x1235, sequence
        // 4, ours.
        const Bytes reply = icmpMessage(0, 0x1235, 4, ours);
        const std::optional<PingError> none;

        QTest::newRow("the reply") << datagram(reply) << QList<int>{3} << 1 << none;
        // A 6-word header, 24 bytes, with 10 filler bytes behind the fingerprint.
        QTest::newRow("the reply with filler behind an options header")
            << datagram(icmpMessage(0, 0x1235, 4, ours, Bytes(10, 0x5A)), 6) << QList<int>{} << 1 << none;
        {
            Bytes d = datagram(reply);
            d.pop_back();
            // 43 bytes fall short of the 44 that a 20-byte header needs.
            QTest::newRow("43 bytes") << d << QList<int>{} << -1 << std::optional(PingError::invalidLength(43));
        }
        {
            Bytes d = datagram(reply);
            d[0] = 0x60;
            QTest::newRow("version 6") << d << QList<int>{} << -1 << std::optional(PingError::of(K::invalidHeaderOffset));
        }
        QTest::newRow("UDP") << datagram(reply, 5, 17) << QList<int>{} << -1
                             << std::optional(PingError::of(K::invalidHeaderOffset));
        {
            // A reply behind a header that claims 16 bytes.
            Bytes d = datagram(icmpMessage(0, 0x1235, 4, ours, Bytes(4, 0x5A)));
            // Removing 4 bytes of the 20-byte header and setting the length nibble to 4 leaves 16
            // + 24 + 4 = 44 bytes; the expected error names that whole size.
            d.erase(d.begin() + 16, d.begin() + 20);
            d[0] = 0x44;
            QTest::newRow("header length 16") << d << QList<int>{} << -1
                                              << std::optional(PingError::invalidLength(int(d.size())));
        }
        {
            Bytes d = datagram(icmpMessage(8, 0x1235, 4, theirs));
            // Byte 22 is the first checksum byte (20 + 2); this foreign request must still yield
            // false, not an error.
            d[22] ^= 0xFF; // checksum damaged too
            QTest::newRow("another pinger's, whatever else is wrong") << d << QList<int>{} << 0 << none;
        }
        {
            Bytes d = datagram(reply);
            // The field as read in host order is the correct checksum before the flip, so the
            // mismatch expects the damaged value against it.
            const quint16 field = qFromUnaligned<quint16>(d.data() + 22);
            const quint16 computed = field;
            d[22] ^= 0x01;
            const quint16 damaged = qFromUnaligned<quint16>(d.data() + 22);
            QTest::newRow("damaged checksum")
                << d << QList<int>{} << -1 << std::optional(PingError::checksumMismatch(damaged, computed));
        }
        // Our own identifier and fingerprint with type 8 is refused for its type.
        QTest::newRow("own request looped back") << datagram(icmpMessage(8, 0x1235, 4, ours)) << QList<int>{} << -1
                                                 << std::optional(PingError::invalidType(8));
        QTest::newRow("code 1") << datagram(icmpMessage(0, 0x1235, 4, ours, {}, 1)) << QList<int>{} << -1
                                << std::optional(PingError::invalidCode(1));
        {
            // The received identifier is the field as it lies, read in host order.
            const quint8 field[2] = {0x12, 0x34};
            // On a little-endian host the bytes {0x12, 0x34} read as 0x3412, and the error reports
            // the identifier in that form.
            const quint16 asRead = qFromUnaligned<quint16>(field);
            if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
                QCOMPARE(asRead, quint16(0x3412));
            QTest::newRow("identifier 0x1234") << datagram(icmpMessage(0, 0x1234, 4, ours)) << QList<int>{} << -1
                                               << std::optional(PingError::identifierMismatch(asRead, 0x1235));
        }
        // Sequence 3 is in the errored list, so its late reply yields false rather than an error.
        QTest::newRow("late reply to a failed echo") << datagram(icmpMessage(0, 0x1235, 3, ours)) << QList<int>{3} << 0
                                                     << none;
        // With an empty errored list the same reply is refused, naming 3 as received and 4 as
        // current.
        QTest::newRow("reply to an echo never failed") << datagram(icmpMessage(0, 0x1235, 3, ours)) << QList<int>{}
                                                       << -1 << std::optional(PingError::invalidSequenceIndex(3, 4));
        // One filler byte makes the payload odd.
        QTest::newRow("odd filler") << datagram(icmpMessage(0, 0x1235, 4, ours, {0x01})) << QList<int>{} << -1
                                    << std::optional(PingError::of(K::unexpectedPayloadLength));
        {
            // An identifier that makes the words of the reply fold to exactly 0xFFFF.
            quint32 sum = 4; // the sequence number; type and code are 0
            for (size_t i = 0; i < ours.size(); i += 2)
                sum += quint32(ours[i]) << 8 | ours[i + 1];
            while (sum >> 16)
                sum = (sum >> 16) + (sum & 0xFFFF);
            // The folded sum is at most 0xFFFF, so adding this identifier reaches exactly 0xFFFF
            // with no carry.
            const quint16 identifier = quint16(0xFFFF - sum);
            QTest::newRow("folded sum 0xFFFF") << datagram(icmpMessage(0, identifier, 4, ours)) << QList<int>{} << -1
                                               << std::optional(PingError::of(K::checksumOutOfBounds));
        }
    }
    void validate()
    {
        QFETCH(std::vector<quint8>, bytes);
        QFETCH(QList<int>, errored);
        QFETCH(int, accepted);
        QFETCH(std::optional<PingError>, error);
        const Fallible<bool> result = validateExact(bytes, expectation(errored));
        // A negative accepted means the row expects an error, compared as a whole PingError.
        if (accepted < 0) {
            QVERIFY(!result.ok());
            QCOMPARE(result.error(), *error);
        } else {
            QVERIFY(result.ok());
            QCOMPARE(result.value(), accepted == 1);
        }
    }

    // Any datagram ends in a result without reading past its end (the sanitizer build checks
    // the reads): every truncation and every one-byte change of a reply, and random bytes.
    void anyDatagramEndsInAResult()
    {
        // 20 + 24 + 40 = 84 bytes.
        const Bytes whole = datagram(icmpMessage(0, 0x1235, 4, ours, Bytes(40, 0x33)));
        const auto e = expectation();
        for (size_t length = 0; length <= whole.size(); ++length) {
            const Bytes part(whole.begin(), whole.begin() + qsizetype(length));
            const Fallible<bool> r = validateExact(part, e);
            // Every length below 44 must report invalidLength with that length; longer truncations
            // need only return.
            if (length < 44)
                QCOMPARE(r.error(), PingError::invalidLength(int(length)));
        }
        for (size_t i = 0; i < whole.size(); ++i) {
            // Flips the low bit, the high bit and all bits of each byte; the results are not
            // checked.
            for (int flip : {0x01, 0x80, 0xFF}) {
                Bytes changed = whole;
                changed[i] ^= quint8(flip);
                validateExact(changed, e);
            }
        }
        // A fixed seed makes every run feed the same datagrams.
        QRandomGenerator random(20240611);
        for (int i = 0; i < 5000; ++i) {
            // Lengths from 0 to 119 bytes.
            Bytes d(random.bounded(120));
            for (quint8& b : d)
                b = quint8(random.bounded(256));
            // About half of the datagrams longer than 9 bytes get a version-4 ICMP header, so more
            // of them get past the offset check.
            if (d.size() > 9 && random.bounded(2)) {
                d[0] = quint8(0x40 | random.bounded(16)); // a plausible header, any length nibble
                d[9] = 1;
            }
            validateExact(d, e);
        }
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_IcmpPacket)
#include "tst_IcmpPacket.moc"
