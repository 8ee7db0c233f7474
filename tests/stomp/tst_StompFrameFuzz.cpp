/*
 * Throws generated and mutated texts at Stomp::parseFrame and compares every verdict with rules
 * written out independently here. check holds those rules: commandLine with fromRawValue decides
 * whether the text must parse, header names and values must be bare, and referenceBase64 decides
 * whether a body must be bytes. randomUnits, raw bytes, randomPieces and mutate feed check.
 * safeToken builds frames through FakeStompBroker::frameText that must come back unchanged, and
 * the last slot compares isStrictBase64 with the regular expression directly.
 */
#include "stomp/StompFrame.h"
#include "support/FakeStompBroker.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

// The parser against many random and mutated texts, with a fixed seed so that every run sees
// the same inputs. It must never crash (the sanitizer build watches for out-of-bounds reads)
// and must agree with simple reference rules of the wire format.
class tst_StompFrameFuzz : public QObject
{
    Q_OBJECT

    QRandomGenerator m_random{20240611};

    // Returns a uniform integer from 0 to n - 1 drawn from the shared generator, so every call
    // shifts all later inputs.
    int below(int n) { return int(m_random.bounded(quint32(n))); }

    // The text a reference reader takes as the command line.
    static QStringView commandLine(QStringView text)
    {
        // Skips one leading line feed, as the parser does. The command line then runs to the next
        // line feed or to the end, and no carriage return is removed.
        if (text.startsWith(u'\n'))
            text = text.mid(1);
        const qsizetype end = text.indexOf(u'\n');
        return end < 0 ? text : text.left(end);
    }

    static bool referenceBase64(const QString& text)
    {
        // The pattern is anchored, so the whole text must match: whole four-character groups, then
        // optionally one group ending in == or =. The empty string matches too, so an empty body
        // must come out as bytes.
        static const QRegularExpression strict(
            QRegularExpression::anchoredPattern(
                QStringLiteral("(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?")));
        return strict.match(text).hasMatch();
    }

    // Parses and checks what holds for every input; returns whether it parsed.
    bool check(const QString& text)
    {
        // The frame must parse exactly when the reference command line is a known response
        // command.
        const auto frame = Stomp::parseFrame(text);
        const bool command = Stomp::fromRawValue<StompResponseFrame>(commandLine(text)).has_value();
        if (frame.has_value() != command) {
            qWarning() << "command verdict differs for" << text;
            return false;
        }
        if (!frame)
            return true;
        // Every parsed name and value must be free of colons and line feeds and already trimmed.
        for (auto it = frame->headers.cbegin(); it != frame->headers.cend(); ++it) {
            if (it.key().contains(u':') || it.key().contains(u'\n') || it.value().contains(u':')
                || it.value().contains(u'\n') || it.key() != it.key().trimmed()
                || it.value() != it.value().trimmed()) {
                qWarning() << "bad header" << it.key() << it.value() << "from" << text;
                return false;
            }
        }
        // A text body must not be strict base64, since such a body has to be decoded to bytes. Any
        // parsed body must be text or bytes, never monostate.
        if (const auto* body = std::get_if<QString>(&frame->body)) {
            if (referenceBase64(*body)) {
                qWarning() << "base64 body kept as text from" << text;
                return false;
            }
        } else if (!std::holds_alternative<QByteArray>(frame->body)) {
            qWarning() << "parsed frame without body from" << text;
            return false;
        }
        return true;
    }

    QString randomUnits(int maxLength)
    {
        QString s;
        // Produces a length from 0 to maxLength of arbitrary UTF-16 units, including NUL and
        // unpaired surrogates.
        const int n = below(maxLength + 1);
        for (int i = 0; i < n; ++i)
            s += QChar(char16_t(below(0x10000))); // lone surrogates included
        return s;
    }

    QString randomPieces(int count)
    {
        // Line feed and colon appear more than once in this list, so they are drawn more often
        // than the other pieces.
        static const QStringList pieces{
            "CONNECTED", "MESSAGE", "RECEIPT", "ERROR", "SEND", "\n", "\n", "\n", "\r", ":", ":", " ", "\t",
            QString(QChar(0)), "=", "==", "A", "aGk=", "/", "+", "{\"a\":1}", "receipt-id", "message", "destination",
            "disconnect/safe", QStringLiteral("ж"), QString(QChar(0xD800)), QString(QChar(0xDC00))};
        QString s;
        const int n = below(count + 1);
        for (int i = 0; i < n; ++i)
            s += pieces.at(below(int(pieces.size())));
        return s;
    }

    QString mutate(QString s)
    {
        // Applies one to four edits at random positions: insert pieces, remove up to four units,
        // overwrite one unit with ASCII, truncate, or copy a slice of the text into itself.
        const int edits = 1 + below(4);
        for (int e = 0; e < edits; ++e) {
            // On an empty string every edit targets position 0, so remove and truncate do nothing
            // and the overwrite is skipped.
            const int at = s.isEmpty() ? 0 : below(int(s.size()));
            switch (below(5)) {
            case 0:
                s.insert(at, randomPieces(2));
                break;
            case 1:
                s.remove(at, 1 + below(4));
                break;
            case 2:
                if (!s.isEmpty())
                    s[at] = QChar(char16_t(below(128)));
                break;
            case 3:
                s.truncate(at);
                break;
            case 4:
                // A start equal to size() gives an empty slice, so this edit may insert nothing.
                s.insert(at, s.mid(below(int(s.size()) + 1), below(8)));
                break;
            }
        }
        return s;
    }

    QString safeToken(int maxLength)
    {
        // None of these characters is a colon, a blank or a line feed, so the tokens survive the
        // header rules unchanged.
        static const QString letters = QStringLiteral("abcxyz019-_/.ЖЯ{}\"");
        QString s;
        const int n = 1 + below(maxLength);
        for (int i = 0; i < n; ++i)
            s += letters.at(below(int(letters.size())));
        return s;
    }

private Q_SLOTS:
    void randomTextNeverBreaksTheParser()
    {
        for (int i = 0; i < 4000; ++i)
            QVERIFY(check(randomUnits(64)));
        for (int i = 0; i < 4000; ++i) {
            // Random bytes are decoded as UTF-8, so invalid sequences reach the parser as
            // replacement characters.
            QByteArray bytes(below(64), Qt::Uninitialized);
            for (char& b : bytes)
                b = char(below(256));
            QVERIFY(check(QString::fromUtf8(bytes)));
        }
        for (int i = 0; i < 8000; ++i)
            QVERIFY(check(randomPieces(24)));
    }

    void mutatedFramesNeverBreakTheParser()
    {
        const QString nul(QChar(0));
        const QStringList seeds{
            "MESSAGE\ndestination:/topic/a\nmessage-id:7\nsubscription:/topic/a\n\n\"{\\\"id\\\":1}\"" + nul,
            "CONNECTED\nversion:1.2\nheart-beat:0,0\n\n" + nul,
            "\nRECEIPT\nreceipt-id:disconnect/safe\n\n" + nul,
            "ERROR\nmessage:bad frame\nreceipt-id:r1\ncontent-type:text/plain\n\nDetails\nhere" + nul,
            "MESSAGE\n\naGVsbG8gd29ybGQ=" + nul,
        };
        // Cycles through the seed frames, mutating each one afresh every time.
        for (int i = 0; i < 20000; ++i)
            QVERIFY(check(mutate(seeds.at(i % seeds.size()))));
    }

    void wellFormedFramesRoundTrip()
    {
        const QStringList commands{"CONNECTED", "MESSAGE", "RECEIPT", "ERROR"};
        for (int i = 0; i < 3000; ++i) {
            const QString command = commands.at(below(int(commands.size())));
            StompHeaders headers;
            const int count = below(5);
            for (int h = 0; h < count; ++h)
                headers.insert(safeToken(10), safeToken(20));
            // One frame in four gets no body, which must come back as an empty QByteArray. The
            // others are braced text, which can never be base64.
            const QString body = below(4) == 0 ? QString() : QStringLiteral("{") + safeToken(40) + "\n}";
            const auto frame = Stomp::parseFrame(FakeStompBroker::frameText(command, headers, body));
            QVERIFY(frame.has_value());
            QCOMPARE(Stomp::rawValue(*frame->name), command);
            // insert overwrites a repeated random name, so the map sent and the map read hold the
            // same entries.
            QCOMPARE(frame->headers, headers);
            if (body.isEmpty())
                QCOMPARE(std::get<QByteArray>(frame->body), QByteArray());
            else
                QCOMPARE(std::get<QString>(frame->body), body);
        }
    }

    void strictBase64AgreesWithTheReference()
    {
        // The alphabet mixes base64 letters, extra padding, a blank, a line feed and URL-safe
        // characters, in lengths from 0 to 12.
        const QString alphabet = QStringLiteral("AZaz09+/=== \n-_.");
        for (int i = 0; i < 20000; ++i) {
            QString s;
            const int n = below(13);
            for (int c = 0; c < n; ++c)
                s += alphabet.at(below(int(alphabet.size())));
            QCOMPARE(Stomp::isStrictBase64(s), referenceBase64(s));
        }
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes(below(20), Qt::Uninitialized);
            for (char& b : bytes)
                b = char(below(256));
            const QString encoded = QString::fromLatin1(bytes.toBase64());
            // The standard encoding of any 0 to 19 random bytes must pass the strict check and
            // decode back to the same bytes through the parser.
            QVERIFY(Stomp::isStrictBase64(encoded));
            const auto frame = Stomp::parseFrame("MESSAGE\n\n" + encoded + QChar(0));
            QCOMPARE(std::get<QByteArray>(frame->body), bytes);
        }
    }
};

QTEST_GUILESS_MAIN(tst_StompFrameFuzz)
#include "tst_StompFrameFuzz.moc"
