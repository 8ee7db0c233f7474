// The stand-in's STOMP wire layer: what it accepts from clients, what it refuses, and the
// frames it writes.
#include "DevStompFrame.h"

#include <QTest>

namespace {
// Builds a single zero byte. A NUL written inside a string literal would end the literal at that
// point, so frame terminators and NULs in a body are joined on with this.
QByteArray nul()
{
    return QByteArray(1, '\0');
}
}

class tst_DevStompFrame : public QObject
{
    Q_OBJECT
private slots:
    void parsesClientFrames_data();
    void parsesClientFrames();
    void refusesBadFrames_data();
    void refusesBadFrames();
    void serializes_data();
    void serializes();
};

// The header column is "name=value" for the last frame; the "only heart-beats" row leaves it empty
// because no frame is produced.
void tst_DevStompFrame::parsesClientFrames_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("header");      // name=value expected on the last frame
    QTest::addColumn<QByteArray>("lastBody");

    QTest::newRow("CONNECT as the app sends it")
        << "CONNECT\naccept-version:1.1,1.2\n\n" + nul() << QStringList{"CONNECT"}
        << "accept-version=1.1,1.2" << QByteArray();
    // Bare LF and CR LF between frames are heart-beats that must be skipped without producing
    // frames.
    QTest::newRow("heart-beats before and between frames")
        << "\n\r\nSEND\ndestination:/a\n\nhi" + nul() + "\nSUBSCRIBE\nid:1\ndestination:/b\n\n" + nul() + "\n"
        << QStringList{"SEND", "SUBSCRIBE"} << "destination=/b" << QByteArray();
    // With content-length 3 the parser reads exactly three body bytes, "a", NUL and "b", and then
    // expects the terminating NUL.
    QTest::newRow("content-length lets NUL into the body")
        << "SEND\ndestination:/a\ncontent-length:3\n\na" + nul() + "b" + nul() << QStringList{"SEND"}
        << "destination=/a" << "a" + nul() + "b";
    QTest::newRow("CR LF line ends")
        << "SEND\r\ndestination:/a\r\n\r\nx" + nul() << QStringList{"SEND"} << "destination=/a" << QByteArray("x");
    QTest::newRow("escapes undone outside CONNECT")
        << "SEND\ndestination:/a\\cb\\\\c\n\n" + nul() << QStringList{"SEND"} << "destination=/a:b\\c" << QByteArray();
    QTest::newRow("CONNECT headers are taken as they are")
        << "CONNECT\nlogin:a\\cb\n\n" + nul() << QStringList{"CONNECT"} << "login=a\\cb" << QByteArray();
    QTest::newRow("a repeated header keeps its first value")
        << "SEND\ndestination:/first\ndestination:/second\n\n" + nul() << QStringList{"SEND"}
        << "destination=/first" << QByteArray();
    QTest::newRow("colon inside a value")
        << "SEND\ndestination:/a\ncontent-type:text/plain;x=y:z\n\n" + nul() << QStringList{"SEND"}
        << "content-type=text/plain;x=y:z" << QByteArray();
    QTest::newRow("only heart-beats") << QByteArray("\n\n") << QStringList{} << QString() << QByteArray();
}

// Parses the whole buffer at once; every row here must parse with no error.
void tst_DevStompFrame::parsesClientFrames()
{
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, commands);
    QFETCH(QString, header);
    QFETCH(QByteArray, lastBody);

    const DevStompFrame::Parsed parsed = DevStompFrame::parse(wire);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QStringList seen;
    for (const DevStompFrame& frame : parsed.frames)
        seen << frame.command;
    QCOMPARE(seen, commands);
    // With no frames there is no last frame to inspect.
    if (parsed.frames.empty())
        return;
    const DevStompFrame& last = parsed.frames.back();
    // The name is the text before the first "=" and the value is everything after it, so
    // "content-type=text/plain;x=y:z" checks the header "content-type" for "text/plain;x=y:z".
    QCOMPARE(last.header(header.section(QLatin1Char('='), 0, 0)), header.section(QLatin1Char('='), 1));
    QCOMPARE(last.body, lastBody);
}

// framesBefore counts the frames that must still be returned ahead of the bad one.
void tst_DevStompFrame::refusesBadFrames_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("framesBefore");

    QTest::newRow("unknown command") << "BOGUS\n\n" + nul() << 0;
    QTest::newRow("a server command") << "CONNECTED\nversion:1.2\n\n" + nul() << 0;
    QTest::newRow("lower-case command") << "send\ndestination:/a\n\n" + nul() << 0;
    QTest::newRow("no NUL at the end") << QByteArray("SEND\ndestination:/a\n\nno terminator") << 0;
    QTest::newRow("headers never end") << QByteArray("SEND\ndestination:/a\n") << 0;
    QTest::newRow("header line without colon") << "SEND\ndestination\n\n" + nul() << 0;
    QTest::newRow("undefined escape") << "SEND\ndestination:/a\\t\n\n" + nul() << 0;
    QTest::newRow("content-length past the end") << "SEND\ndestination:/a\ncontent-length:9\n\nab" + nul() << 0;
    QTest::newRow("content-length not a number") << "SEND\ndestination:/a\ncontent-length:x\n\nab" + nul() << 0;
    QTest::newRow("command line only") << QByteArray("SEND") << 0;
    QTest::newRow("good frame then a bad one")
        << "SEND\ndestination:/a\n\n" + nul() + "NOPE\n\n" + nul() << 1;
}

void tst_DevStompFrame::refusesBadFrames()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, framesBefore);

    // Any refusal must come with a non-empty reason.
    const DevStompFrame::Parsed parsed = DevStompFrame::parse(wire);
    QVERIFY(!parsed.error.isEmpty());
    // The reason goes into an ERROR header, which a colon would break.
    QVERIFY(!parsed.error.contains(QLatin1Char(':')));
    // Frames parsed before the failure are kept, so a good SEND ahead of "NOPE" still yields one
    // frame.
    QCOMPARE(int(parsed.frames.size()), framesBefore);
}

// MESSAGE headers are escaped, so ":" becomes "\c", and the 7-byte body {"x":1} brings
// content-length:7. CONNECTED headers are written as they stand, and an empty body adds no
// content-length.
void tst_DevStompFrame::serializes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("MESSAGE escapes and counts")
        << "MESSAGE" << "/topic/a:b" << QByteArray("{\"x\":1}")
        << "MESSAGE\ndestination:/topic/a\\cb\ncontent-length:7\n\n{\"x\":1}" + nul();
    QTest::newRow("CONNECTED is not escaped, no body")
        << "CONNECTED" << "a:b" << QByteArray() << "CONNECTED\ndestination:a:b\n\n" + nul();
}

// Builds a frame with one destination header and compares its serialised bytes exactly.
void tst_DevStompFrame::serializes()
{
    QFETCH(QString, command);
    QFETCH(QString, value);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);

    DevStompFrame frame;
    frame.command = command;
    frame.setHeader(QStringLiteral("destination"), value);
    frame.body = body;
    QCOMPARE(frame.serialize(), expected);
}

QTEST_GUILESS_MAIN(tst_DevStompFrame)
#include "tst_DevStompFrame.moc"
