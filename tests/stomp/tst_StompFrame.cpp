/*
 * Checks the STOMP wire layer with Qt Test data-driven slots: each _data slot fills a table, and
 * its paired slot fetches one row at a time and compares the library's result against it. The
 * vocabulary slots read each enum case through Stomp::Vocabulary and Stomp::rawValue. The
 * serialise slots build a StompFrame from a command, headers and an optional body and compare the
 * output of serialize(). The parse slots feed text to StompFrame::parse and Stomp::parseFrame and
 * check the command, the header map and which body alternative is held. The last pair checks how
 * StompHeaderBuilder::sendHeaders merges its arguments.
 */
#include "stomp/StompFrame.h"
#include "stomp/StompHeaderBuilder.h"

#include <QTest>

// The wire layer: the fixed texts, the serialiser, the parser and the SEND header builder.
class tst_StompFrame : public QObject
{
    Q_OBJECT

    template <typename E>
    static QStringList texts()
    {
        // Walks Vocabulary<E>::cases in declared order and asks rawValue for each value instead of
        // using the paired text, so the comparisons below pin both the order of the cases and what
        // rawValue returns.
        QStringList list;
        for (const auto& [value, text] : Stomp::Vocabulary<E>::cases)
            list << Stomp::rawValue(value);
        return list;
    }

private Q_SLOTS:
    void vocabularyTexts()
    {
        // The expected lists are exact and ordered, so adding, removing or reordering a case in
        // any vocabulary breaks these comparisons.
        QCOMPARE(texts<StompRequestFrame>(),
                 (QStringList{"CONNECT", "SEND", "SUBSCRIBE", "UNSUBSCRIBE", "BEGIN", "COMMIT", "ABORT", "ACK",
                              "NACK", "DISCONNECT"}));
        QCOMPARE(texts<StompResponseFrame>(), (QStringList{"CONNECTED", "MESSAGE", "RECEIPT", "ERROR"}));
        QCOMPARE(texts<StompAckMode>(), (QStringList{"client-individual", "client", "auto"}));
        QCOMPARE(texts<StompCommonHeader>(),
                 (QStringList{"id", "host", "receipt", "session", "receipt-id", "message-id", "destination",
                              "content-length", "content-type", "ack", "transaction", "subscription",
                              "disconnected", "heart-beat", "accept-version", "message"}));
        // Reverse lookup for texts that differ from the C++ enumerator: a hyphenated text maps
        // back to its camel-case case.
        QCOMPARE(Stomp::fromRawValue<StompAckMode>(u"client-individual"), StompAckMode::clientIndividual);
        QCOMPARE(Stomp::fromRawValue<StompCommonHeader>(u"receipt-id"), StompCommonHeader::receiptId);
    }

    // Each row is close to a valid response command but differs by case, a blank, a trailing
    // carriage return, being a client command, or being empty. fromRawValue must give nullopt for
    // every row, so it does no trimming or case folding.
    void fromRawValueIsExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("lower case") << "connected";
        QTest::newRow("leading blank") << " CONNECTED";
        QTest::newRow("trailing blank") << "CONNECTED ";
        QTest::newRow("carriage return") << "CONNECTED\r";
        // CONNECT is a request command and also a prefix of CONNECTED, and the response vocabulary
        // must not accept it.
        QTest::newRow("client command") << "CONNECT";
        QTest::newRow("empty") << "";
    }
    void fromRawValueIsExact()
    {
        QFETCH(QString, text);
        QCOMPARE(Stomp::fromRawValue<StompResponseFrame>(text), std::nullopt);
    }

    // The command travels as an int and is cast back to StompRequestFrame in serialize(). An
    // invalid QVariant in the body column means the frame body is left unset.
    void serialize_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<StompHeaders>("headers");
        QTest::addColumn<QVariant>("body"); // invalid: none
        QTest::addColumn<QString>("wire");
        // Every expected wire text ends with the blank line after the headers and a single NUL,
        // with no line feed after the NUL.
        QTest::newRow("CONNECT without body")
            << int(StompRequestFrame::connect) << StompHeaders{{"accept-version", "1.1,1.2"}} << QVariant()
            << QStringLiteral("CONNECT\naccept-version:1.1,1.2\n\n") + QChar(0);
        QTest::newRow("SEND with text")
            << int(StompRequestFrame::send) << StompHeaders{{"content-type", "text/plain"}}
            << QVariant(QStringLiteral("hello\nworld"))
            << QStringLiteral("SEND\ncontent-type:text/plain\n\nhello\nworld") + QChar(0);
        // A QByteArray body is expected as the base64 text given in this row, not as raw bytes, so
        // no NUL or 0xFF byte appears on the wire.
        QTest::newRow("SEND with bytes in base64")
            << int(StompRequestFrame::send) << StompHeaders{{"destination", "/q"}}
            << QVariant(QByteArray("\x00\xff hi", 5)) << QStringLiteral("SEND\ndestination:/q\n\nAP8gaGk=") + QChar(0);
        // An empty byte array writes nothing after the blank line, so the wire is the same as with
        // no body.
        QTest::newRow("empty bytes") << int(StompRequestFrame::send) << StompHeaders{} << QVariant(QByteArray(""))
                                     << QStringLiteral("SEND\n\n") + QChar(0);
        QTest::newRow("no header, no body")
            << int(StompRequestFrame::disconnect) << StompHeaders{} << QVariant()
            << QStringLiteral("DISCONNECT\n\n") + QChar(0);
        // Colons and backslashes in header values are written as they are, with no escaping.
        QTest::newRow("nothing escaped")
            << int(StompRequestFrame::subscribe) << StompHeaders{{"destination", "/a:b\\c"}} << QVariant()
            << QStringLiteral("SUBSCRIBE\ndestination:/a:b\\c\n\n") + QChar(0);
    }
    void serialize()
    {
        QFETCH(int, command);
        QFETCH(StompHeaders, headers);
        QFETCH(QVariant, body);
        QFETCH(QString, wire);
        // The body is assigned only when the row's QVariant holds a QString or a QByteArray; any
        // other type leaves the constructor's default body.
        StompFrame frame(StompRequestFrame(command), headers);
        if (body.typeId() == QMetaType::QString)
            frame.body = body.toString();
        else if (body.typeId() == QMetaType::QByteArray)
            frame.body = body.toByteArray();
        QCOMPARE(frame.serialize(), wire);
    }

    // Header order on the wire is not fixed, so the three header lines are sorted before
    // comparison. The test checks that each header is written once, between the command line and
    // the closing blank line and NUL.
    void serializeWritesEveryHeaderLine()
    {
        StompFrame frame(StompRequestFrame::subscribe,
                         {{"destination", "/t"}, {"id", "/t"}, {"ack", "client-individual"}});
        const QString wire = frame.serialize();
        QVERIFY(wire.startsWith("SUBSCRIBE\n"));
        QVERIFY(wire.endsWith(QStringLiteral("\n\n") + QChar(0)));
        // split puts the command at index 0, so mid(1, 3) takes exactly the three header lines;
        // the empty pieces after them come from the closing blank line.
        QStringList lines = wire.split('\n').mid(1, 3);
        lines.sort();
        QCOMPARE(lines, (QStringList{"ack:client-individual", "destination:/t", "id:/t"}));
    }

    // The QVariant type of the body column also says which body alternative must be held:
    // QByteArray for empty or base64 bodies, and QString otherwise.
    void parse_data()
    {
        const QString nul(QChar(0));
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("command");
        QTest::addColumn<StompHeaders>("headers");
        QTest::addColumn<QVariant>("body"); // QString or QByteArray

        QTest::newRow("MESSAGE with JSON")
            << "MESSAGE\ndestination:/topic/a\nmessage-id:7\n\n{\"id\":1}" + nul << "MESSAGE"
            << StompHeaders{{"destination", "/topic/a"}, {"message-id", "7"}} << QVariant(QString("{\"id\":1}"));
        // With nothing between the blank line and the NUL, the body is an empty QByteArray, not an
        // empty QString.
        QTest::newRow("CONNECTED gives zero bytes")
            << "CONNECTED\nversion:1.2\n\n" + nul << "CONNECTED" << StompHeaders{{"version", "1.2"}}
            << QVariant(QByteArray(""));
        // A single line feed before the command is skipped. Two are refused, as a row in
        // parseRefuses_data shows.
        QTest::newRow("one leading line feed")
            << "\nCONNECTED\nversion:1.2\n\n" + nul << "CONNECTED" << StompHeaders{{"version", "1.2"}}
            << QVariant(QByteArray(""));
        // Blanks around both names and values are trimmed.
        QTest::newRow("blanks around name and value")
            << "RECEIPT\n receipt-id : 77 \n\n" + nul << "RECEIPT" << StompHeaders{{"receipt-id", "77"}}
            << QVariant(QByteArray(""));
        // A value containing a colon makes its line unreadable as a header, and header reading
        // stops there. That line and every later one, the blank line included, become the body;
        // here no header was read before it, so the map is empty.
        QTest::newRow("colon in a value ends the headers")
            << "MESSAGE\ndestination:/a:b\nmessage-id:1\n\nbody" + nul << "MESSAGE" << StompHeaders{}
            << QVariant(QString("destination:/a:b\nmessage-id:1\n\nbody"));
        // Empty names and empty values are both kept as headers.
        QTest::newRow("empty name, empty value")
            << "ERROR\n:v\nn:\n\n" + nul << "ERROR" << StompHeaders{{"", "v"}, {"n", ""}} << QVariant(QByteArray(""));
        // Headers go into a map, so a repeated name keeps the value from its last line.
        QTest::newRow("a repeated name keeps the last value")
            << "MESSAGE\nx:1\nx:2\n\n!" + nul << "MESSAGE" << StompHeaders{{"x", "2"}} << QVariant(QString("!"));
        // x:1 is kept. From the line without a colon onward, everything, the blank line included,
        // becomes body text.
        QTest::newRow("a line without colon ends the headers")
            << "MESSAGE\nx:1\ngarbage\n\ntext" + nul << "MESSAGE" << StompHeaders{{"x", "1"}}
            << QVariant(QString("garbage\n\ntext"));
        // A body that passes the strict base64 check is decoded and stored as a QByteArray.
        QTest::newRow("base64 body becomes bytes")
            << "MESSAGE\n\naGVsbG8=" + nul << "MESSAGE" << StompHeaders{} << QVariant(QByteArray("hello"));
        // Any four letters of the alphabet form a whole base64 group, so even plain text like abcd
        // is decoded. The expected value is computed with QByteArray::fromBase64 itself.
        QTest::newRow("four letters are base64 too")
            << "MESSAGE\n\nabcd" + nul << "MESSAGE" << StompHeaders{} << QVariant(QByteArray::fromBase64("abcd"));
        // Three characters without padding are not a whole group, so the body stays a QString.
        QTest::newRow("three letters stay text")
            << "MESSAGE\n\nabc" + nul << "MESSAGE" << StompHeaders{} << QVariant(QString("abc"));
        // A blank, padding alone, and padding before the end each fail the strict check, and the
        // body is kept as text.
        QTest::newRow("base64 with a blank stays text")
            << "MESSAGE\n\naGk= " + nul << "MESSAGE" << StompHeaders{} << QVariant(QString("aGk= "));
        QTest::newRow("only padding stays text")
            << "MESSAGE\n\n====" + nul << "MESSAGE" << StompHeaders{} << QVariant(QString("===="));
        QTest::newRow("padding inside stays text")
            << "MESSAGE\n\naG=kaGk=" + nul << "MESSAGE" << StompHeaders{} << QVariant(QString("aG=kaGk="));
        // When the body ends in a NUL, every NUL in it is removed, not only the last one: a, NUL,
        // b!, NUL becomes ab!.
        QTest::newRow("NUL inside and at the end: all go")
            << "MESSAGE\n\na" + nul + "b!" + nul << "MESSAGE" << StompHeaders{} << QVariant(QString("ab!"));
        // Without a final NUL the body is kept as it is, including the inner NUL.
        QTest::newRow("NUL inside, none at the end: kept")
            << "MESSAGE\n\na" + nul + "b!" << "MESSAGE" << StompHeaders{} << QVariant(QString("a" + nul + "b!"));
        // Line ends after the final NUL pad the frame; they are not part of the body.
        QTest::newRow("NUL then line feed")
            << "MESSAGE\nx:1\n\n\"{}\"" + nul + "\n" << "MESSAGE" << StompHeaders{{"x", "1"}}
            << QVariant(QString("\"{}\""));
        // Line feeds, including CR LF pairs, after the final NUL are dropped before the NUL itself
        // is looked for. A lone carriage return after the NUL is not dropped, as a later row
        // shows.
        QTest::newRow("NUL then CR LF and line feed")
            << "MESSAGE\n\n{\"a\":1}" + nul + "\r\n\n" << "MESSAGE" << StompHeaders{} << QVariant(QString("{\"a\":1}"));
        QTest::newRow("CONNECTED, NUL then line feed gives zero bytes")
            << "CONNECTED\nversion:1.2\n\n" + nul + "\n" << "CONNECTED" << StompHeaders{{"version", "1.2"}}
            << QVariant(QByteArray(""));
        // Because text follows the inner NUL, the body does not end in a NUL, so nothing is
        // stripped and the NUL and line feed stay.
        QTest::newRow("NUL inside, then text and a line feed: kept")
            << "MESSAGE\n\na" + nul + "b\n" << "MESSAGE" << StompHeaders{} << QVariant(QString("a" + nul + "b\n"));
        QTest::newRow("NUL then a lone carriage return: kept")
            << "MESSAGE\n\na" + nul + "\r" << "MESSAGE" << StompHeaders{} << QVariant(QString("a" + nul + "\r"));
        QTest::newRow("NUL then line end then text: kept")
            << "MESSAGE\n\na" + nul + "\nb" << "MESSAGE" << StompHeaders{} << QVariant(QString("a" + nul + "\nb"));
        // A missing blank line and a missing NUL are tolerated: the headers are still read, and
        // the body is an empty QByteArray.
        QTest::newRow("no blank line, no NUL")
            << "RECEIPT\nreceipt-id:1" << "RECEIPT" << StompHeaders{{"receipt-id", "1"}} << QVariant(QByteArray(""));
        // A bare command with no line feed at all gives no headers and an empty byte body.
        QTest::newRow("command alone") << "ERROR" << "ERROR" << StompHeaders{} << QVariant(QByteArray(""));
        // Line feeds inside the body, including a trailing one, survive when a NUL follows them.
        QTest::newRow("body keeps its lines")
            << "MESSAGE\n\n{\n\"a\": 1\n}\n" + nul << "MESSAGE" << StompHeaders{}
            << QVariant(QString("{\n\"a\": 1\n}\n"));
        // A carriage return before a header's line feed is trimmed from the value. After the
        // command line, the same carriage return makes the frame refused.
        QTest::newRow("carriage return in a header value is trimmed")
            << "MESSAGE\nx:1\r\n\n!" + nul << "MESSAGE" << StompHeaders{{"x", "1"}} << QVariant(QString("!"));
        // Non-ASCII characters in header values and in the body pass through unchanged.
        QTest::newRow("non-ASCII text")
            << QStringLiteral("MESSAGE\nd:/т\n\n«привет»") + nul << "MESSAGE" << StompHeaders{{"d", "/т"}}
            << QVariant(QStringLiteral("«привет»"));
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, command);
        QFETCH(StompHeaders, headers);
        QFETCH(QVariant, body);
        // A default-constructed response frame has no name; parse fills the name, headers and body
        // in place.
        StompFrame<StompResponseFrame> frame;
        frame.parse(text);
        QVERIFY(frame.name.has_value());
        QCOMPARE(Stomp::rawValue(*frame.name), command);
        QCOMPARE(frame.headers, headers);
        // The type of the expected QVariant picks which body alternative must be held before the
        // values are compared.
        if (body.typeId() == QMetaType::QByteArray) {
            QVERIFY(std::holds_alternative<QByteArray>(frame.body));
            QCOMPARE(std::get<QByteArray>(frame.body), body.toByteArray());
        } else {
            QVERIFY(std::holds_alternative<QString>(frame.body));
            QCOMPARE(std::get<QString>(frame.body), body.toString());
        }
    }

    void parseRefuses_data()
    {
        QTest::addColumn<QString>("text");
        const QString nul(QChar(0));
        QTest::newRow("empty") << "";
        QTest::newRow("lone line feed") << "\n";
        QTest::newRow("two leading line feeds") << "\n\nCONNECTED\nversion:1.2\n\n" + nul;
        // The command line is matched exactly, so a carriage return before its line feed makes the
        // command unknown.
        QTest::newRow("carriage return after the command") << "CONNECTED\r\nversion:1.2\n\n" + nul;
        QTest::newRow("client command") << "SEND\ndestination:/q\n\nx" + nul;
        QTest::newRow("lower case") << "message\n\nx" + nul;
        // A lone NUL is not a command either.
        QTest::newRow("NUL alone") << nul;
    }
    // Headers are capped in number (each line counts, repeated names too) and in line length;
    // a frame at the caps is read, one beyond them is refused whole.
    void headerCaps_data()
    {
        QTest::addColumn<QString>("headerLines");
        QTest::addColumn<bool>("read");
        // Builds count header lines from a pattern whose %1 is replaced by the line's index, each
        // ending in a line feed.
        auto lines = [](qsizetype count, const QString& line) {
            QString text;
            for (qsizetype i = 0; i < count; ++i)
                text += line.arg(i) + u'\n';
            return text;
        };
        const qsizetype most = Stomp::maxHeaderCount;
        // Exactly maxHeaderCount distinct headers are read, and one more line refuses the frame.
        QTest::newRow("as many as allowed") << lines(most, "h%1:v") << true;
        QTest::newRow("one too many") << lines(most + 1, "h%1:v") << false;
        // Every line has the same name, so the map would hold a single entry. Each line still
        // counts toward the cap, and the frame is refused.
        QTest::newRow("one name repeated past the cap") << lines(116000, "a:b%1") << false;
        // The text h: plus maxHeaderLineLength - 2 x characters is exactly maxHeaderLineLength
        // long without its line feed, since 2 + (max - 2) = max. One more x is refused.
        const QString longest = "h:" + QString(Stomp::maxHeaderLineLength - 2, u'x');
        QTest::newRow("longest line") << longest + u'\n' << true;
        QTest::newRow("line one too long") << longest + "x\n" << false;
    }
    void headerCaps()
    {
        QFETCH(QString, headerLines);
        QFETCH(bool, read);
        // The fixed body lets a frame that is read be checked for keeping its body whole after the
        // capped headers.
        const auto frame = Stomp::parseFrame("MESSAGE\n" + headerLines + "\nthe body" + QChar(0));
        QCOMPARE(frame.has_value(), read);
        if (read)
            QCOMPARE(std::get<QString>(frame->body), "the body");
    }

    void parseRefuses()
    {
        QFETCH(QString, text);
        QCOMPARE(Stomp::parseFrame(text), std::nullopt);
        StompFrame<StompResponseFrame> frame;
        // parse reports a refused frame by throwing InvalidStompCommandError.
        QVERIFY_THROWS_EXCEPTION(InvalidStompCommandError, frame.parse(text));
        // After the throw, the frame must still be as default-constructed: no name, no headers and
        // a monostate body.
        QVERIFY(!frame.name.has_value());
        QVERIFY(frame.headers.isEmpty());
        QVERIFY(std::holds_alternative<std::monostate>(frame.body));
    }

    // sendHeaders builds SEND headers from a destination, an optional receipt id and extra
    // headers.
    void sendHeaders_data()
    {
        QTest::addColumn<std::optional<QString>>("receiptId");
        QTest::addColumn<StompHeaders>("extra");
        QTest::addColumn<StompHeaders>("expected");
        // Without a receipt id, no receipt header is added.
        QTest::newRow("destination only") << std::optional<QString>() << StompHeaders{}
                                          << StompHeaders{{"destination", "/q"}};
        QTest::newRow("with receipt") << std::optional<QString>("r1") << StompHeaders{}
                                      << StompHeaders{{"destination", "/q"}, {"receipt", "r1"}};
        // Extra headers replace the destination and receipt given as arguments, and names such as
        // x are added.
        QTest::newRow("extras replace")
            << std::optional<QString>("r1") << StompHeaders{{"destination", "/other"}, {"receipt", "r2"}, {"x", "y"}}
            << StompHeaders{{"destination", "/other"}, {"receipt", "r2"}, {"x", "y"}};
    }
    void sendHeaders()
    {
        QFETCH(std::optional<QString>, receiptId);
        QFETCH(StompHeaders, extra);
        QFETCH(StompHeaders, expected);
        QCOMPARE(StompHeaderBuilder::sendHeaders("/q", receiptId, extra), expected);
    }
};

// Runs the test slots without a GUI application; the moc include supplies the Q_OBJECT code for a
// class defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_StompFrame)
#include "tst_StompFrame.moc"
