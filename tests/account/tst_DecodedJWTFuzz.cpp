/*
 * Drives checkJwtInput with random text from a small alphabet, random bytes, well-formed
 * three-part tokens with random JSON inside, edited copies of seed tokens, and a few very large
 * inputs, and each slot fails on the first input it rejects. Every input comes from the one
 * generator m_random, so each slot's inputs depend on how many numbers the earlier slots drew:
 * adding or removing a draw anywhere changes every later input, while the fixed seed keeps them
 * the same from run to run.
 */
#include "JwtFuzzCheck.h"

#include <QRandomGenerator>
#include <QTest>

// The decoder against many random and mutated tokens, with a fixed seed so that every run
// sees the same inputs. It must never throw anything but its own error, never crash (the
// sanitizer build watches memory and undefined behaviour) and keep the rules of
// JwtFuzzCheck.h. A longer, coverage-guided run is fuzz_DecodedJWT (see the README).
class tst_DecodedJWTFuzz : public QObject
{
    Q_OBJECT

    QRandomGenerator m_random{20261214};

    // Returns a value from 0 to n - 1, so below(4) gives 0, 1, 2 or 3.
    int below(int n) { return int(m_random.bounded(quint32(n))); }

    static QString segment(const QByteArray& bytes)
    {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    // JSON-ish text from pieces that reach the parser's and the claim reads' corners.
    QByteArray randomJson(int count)
    {
        static const QList<QByteArray> pieces{
            "{", "}", "[", "]", ",", ":", "\"exp\"", "\"aud\"", "\"sub\"", "\"iat\"", "\"nbf\"", "\"email\"",
            "\"c\"", "1", "-1", "3.9", "-3.9", "1e19", "1e308", "-0", "9007199254740993", "9223372036854775807",
            "9223372036854775808", "-9223372036854775809", "18446744073709551616", "true", "false", "null",
            "\"42\"", "\" 42\"", "\"+42\"", "\"-\"", "\"1e3\"", "\"nan\"", "\"inf\"", "\"0x10\"", "\"\\u0000\"",
            "\"\xff\"", "\"\xd0\xb6\"", " ", "\"a\""};
        QByteArray s;
        // Draws 0 to count pieces, so an empty text is a possible result.
        const int n = below(count + 1);
        for (int i = 0; i < n; ++i)
            s += pieces.at(below(int(pieces.size())));
        return s;
    }

    // An object whose claims take values of every kind.
    QByteArray randomObject()
    {
        static const QList<QByteArray> keys{"exp", "iat", "nbf", "aud", "sub", "iss", "jti", "email", "c"};
        static const QList<QByteArray> values{
            "1", "-1", "0", "3.9", "-3.9", "1e19", "-1e19", "1e300", "9007199254740993", "9223372036854775807",
            "-9223372036854775808", "9223372036854775808", "true", "false", "null", "\"42\"", "\"+42\"", "\"-42\"",
            "\" 42\"", "\"42 \"", "\"3.9\"", "\"1e400\"", "\"-inf\"", "\"nan\"", "\"0x1p3\"", "\"\"", "\"+\"",
            "\"99999999999999999999\"", "[]", "[\"a\"]", "[\"a\",1]", "[[]]", "{}", "{\"a\":{}}"};
        QByteArray s = "{";
        // Builds 0 to 5 claims, so "{}" can come out, and a key may repeat within one object.
        const int n = below(6);
        for (int i = 0; i < n; ++i) {
            // Puts a comma before every claim except the first.
            if (i)
                s += ',';
            s += '"' + keys.at(below(int(keys.size()))) + "\":" + values.at(below(int(values.size())));
        }
        return s + '}';
    }

    QString mutate(QString s)
    {
        static const QString alphabet = QStringLiteral("AZaz09-_+/=.!e3 \xe9");
        // Makes 1 to 4 edits per call.
        const int edits = 1 + below(4);
        for (int e = 0; e < edits; ++e) {
            // Uses 0 for an empty string so that insert still has a valid position.
            const int at = s.isEmpty() ? 0 : below(int(s.size()));
            switch (below(4)) {
            case 0:
                s.insert(at, alphabet.at(below(int(alphabet.size()))));
                break;
            case 1:
                // Removes 1 to 3 characters; QString::remove stops at the end of the string.
                s.remove(at, 1 + below(3));
                break;
            case 2:
                // Skips the replacement on an empty string, where s[at] has no character to
                // overwrite.
                if (!s.isEmpty())
                    s[at] = alphabet.at(below(int(alphabet.size())));
                break;
            case 3:
                // Copies a slice of up to 5 characters from anywhere in the string and inserts it
                // at `at`. A start equal to the size gives an empty slice.
                s.insert(at, s.mid(below(int(s.size()) + 1), below(6)));
                break;
            }
        }
        return s;
    }

private Q_SLOTS:
    void randomTextNeverBreaksTheDecoder()
    {
        static const QString alphabet = QStringLiteral("AZaz09-_+/=..!\xe9");
        for (int i = 0; i < 6000; ++i) {
            QString s;
            // Lengths are 0 to 39, and the repeated '.' in the alphabet makes part counts vary.
            const int n = below(40);
            for (int c = 0; c < n; ++c)
                s += alphabet.at(below(int(alphabet.size())));
            QVERIFY2(checkJwtInput(s), qPrintable(s));
        }
        for (int i = 0; i < 4000; ++i) {
            QByteArray bytes(below(48), Qt::Uninitialized);
            for (char& b : bytes)
                b = char(below(256));
            // Invalid UTF-8 becomes replacement characters here, so the decoder also sees
            // non-ASCII text.
            const QString s = QString::fromUtf8(bytes);
            QVERIFY2(checkJwtInput(s), qPrintable(s));
        }
    }

    void randomJsonInWellFormedTokens()
    {
        for (int i = 0; i < 8000; ++i) {
            const QByteArray body = below(2) ? randomObject() : randomJson(12);
            // The header is "{}" in three draws of four; the signature is always valid base64url
            // of random JSON.
            const QString token = segment(below(4) ? QByteArray("{}") : randomJson(4)) + '.' + segment(body) + '.' + segment(randomJson(2));
            QVERIFY2(checkJwtInput(token), body.constData());
        }
    }

    void mutatedTokensNeverBreakTheDecoder()
    {
        const QStringList seeds{
            segment(R"({"alg":"none"})") + '.' + segment(R"({"sub":"1","email":"a@b.c","exp":1700000000,"aud":["x"]})") + ".sig",
            segment("{}") + '.' + segment(R"({"exp":"1700000000","iat":9007199254740993})") + '.',
            segment("{}") + '.' + segment(R"({"aud":"x","nbf":-3.9})") + ".a.b",
        };
        for (int i = 0; i < 20000; ++i) {
            // Cycles through the three seeds: three parts, three parts with an empty signature,
            // and four parts.
            const QString s = mutate(seeds.at(i % seeds.size()));
            QVERIFY2(checkJwtInput(s), qPrintable(s));
        }
    }

    void hugeAndDeepInputs()
    {
        // A body nested 100000 levels deep, then a 1 MiB string claim, then 200000 dots, which
        // split into 200001 empty parts.
        QVERIFY(checkJwtInput("e30." + segment("{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}") + ".s"));
        QVERIFY(checkJwtInput("e30." + segment("{\"a\":\"" + QByteArray(1 << 20, 'x') + "\"}") + ".s"));
        QVERIFY(checkJwtInput(QString(200000, QLatin1Char('.'))));
    }
};

QTEST_GUILESS_MAIN(tst_DecodedJWTFuzz)
#include "tst_DecodedJWTFuzz.moc"
