#include "account/DecodedJWT.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>

// The token decoder: splitting, base64url, the JSON object check, the claim reads with their
// number and text rules, and `expired`.
class tst_DecodedJWT : public QObject
{
    Q_OBJECT

    static QString segment(const QByteArray& bytes)
    {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    static QString token(const QByteArray& bodyJson, const QString& signature = QStringLiteral("sig"))
    {
        return segment(R"({"alg":"none","typ":"JWT"})") + '.' + segment(bodyJson) + '.' + signature;
    }
    // The claim "c" of a body holding `fragment` as its value; no claim for an empty fragment.
    static Claim claim(const QByteArray& fragment)
    {
        const DecodedJWT jwt(token(fragment.isEmpty() ? QByteArray("{}") : "{\"c\":" + fragment + "}"));
        return jwt.claimNamed(QStringLiteral("c"));
    }
    template <typename T>
    static QVariant variant(const std::optional<T>& v)
    {
        return v ? QVariant::fromValue(*v) : QVariant();
    }

private Q_SLOTS:
    void decodeErrors_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");

        const int parts = int(JWTDecodeError::Kind::invalidPartCount);
        const int base64 = int(JWTDecodeError::Kind::invalidBase64URL);
        const int json = int(JWTDecodeError::Kind::invalidJSON);
        QTest::newRow("two parts") << "a.b" << parts << "The JWT a.b has 2 parts when it should have 3 parts.";
        QTest::newRow("empty token: one part") << "" << parts << "The JWT  has 1 parts when it should have 3 parts.";
        QTest::newRow("four parts") << "e30.e30.x.y" << parts << "The JWT e30.e30.x.y has 4 parts when it should have 3 parts.";
        QTest::newRow("empty parts count") << "..." << parts << "The JWT ... has 4 parts when it should have 3 parts.";
        QTest::newRow("empty header: no JSON") << ".e30.s" << json << "Failed to parse JSON from Base64URL value .";
        QTest::newRow("length 4k+1: three = make it invalid") << "abcde.e30.s" << base64 << "Failed to decode Base64URL value abcde.";
        QTest::newRow("data after padding") << "e3=0.e30.s" << base64 << "Failed to decode Base64URL value e3=0.";
        const QString array = segment("[1,2]");
        QTest::newRow("body is a JSON array") << "e30." + array + ".s" << json << "Failed to parse JSON from Base64URL value " + array + ".";
        const QString text = segment("\"x\"");
        QTest::newRow("body is a JSON text") << "e30." + text + ".s" << json << "Failed to parse JSON from Base64URL value " + text + ".";
        QTest::newRow("body is null") << "e30." + segment("null") + ".s" << json << "Failed to parse JSON from Base64URL value " + segment("null") + ".";
        const QString deep = segment(QByteArray(5000, '[') + QByteArray(5000, ']'));
        QTest::newRow("deeply nested") << "e30." + deep + ".s" << json << "Failed to parse JSON from Base64URL value " + deep + ".";
        QTest::newRow("number beyond doubles") << "e30." + segment("{\"exp\":1e999}") + ".s" << json
                                               << "Failed to parse JSON from Base64URL value " + segment("{\"exp\":1e999}") + ".";
        QTest::newRow("the header fails first") << "abcde.abcde.s" << base64 << "Failed to decode Base64URL value abcde.";
    }
    void decodeErrors()
    {
        QFETCH(QString, token);
        QFETCH(int, kind);
        QFETCH(QString, message);
        try {
            (void)decodeToken(token);
            QFAIL("decoded");
        } catch (const JWTDecodeError& error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.localizedDescription(), message);
            QCOMPARE(error.debugDescription(), message);
            // What may be printed never holds the token or its pieces.
            if (!error.value().isEmpty())
                QVERIFY(!error.redactedDescription().contains(error.value()));
            QVERIFY(error.redactedDescription().contains("[hidden]"));
            QCOMPARE(QString::fromUtf8(error.what()), error.redactedDescription());
        }
    }

    void base64url_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("bytes"); // invalid: no bytes
        QTest::newRow("empty") << "" << QVariant(QByteArray());
        QTest::newRow("one = added") << "e30" << QVariant(QByteArray("{}"));
        QTest::newRow("already padded") << "e30=" << QVariant(QByteArray("{}"));
        QTest::newRow("two = added") << "ZZ" << QVariant(QByteArray("e"));
        QTest::newRow("- and _ read as + and /") << "-_-_" << QVariant(QByteArray::fromBase64("+/+/"));
        QTest::newRow("+ and / kept") << "+/+/" << QVariant(QByteArray::fromBase64("+/+/"));
        QTest::newRow("unknown characters skipped") << "Zm9v!!!!" << QVariant(QByteArray("foo"));
        QTest::newRow("4k+1: three = is too many") << "Zm9vY" << QVariant();
        QTest::newRow("unknown characters break the count") << "Zm9!" << QVariant();
        QTest::newRow("data after =") << "Zg=v" << QVariant();
        QTest::newRow("too much padding") << "Zm9vZ===" << QVariant();
        QTest::newRow("non-ASCII counts in UTF-8 bytes") << QString::fromUtf8("Zm\u00e9") << QVariant();
    }
    void base64url()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, bytes);
        const auto decoded = base64URLDecode(text);
        QCOMPARE(decoded.has_value(), bytes.isValid());
        if (decoded)
            QCOMPARE(*decoded, bytes.toByteArray());
    }

    void decodesTheParts()
    {
        // A body whose base64url uses both "-" and "_".
        const QByteArray body = R"({"sub":"??>>","n":"\u00ff\u00fe"})";
        const QString encoded = segment(body);
        QVERIFY(encoded.contains('-') || encoded.contains('_'));
        QString plain = encoded;
        plain.replace('-', '+').replace('_', '/');
        for (const QString& signature : {QString(), QStringLiteral("not base64 at all!")}) {
            const QString t = "e30." + encoded + '.' + signature;
            const auto jwt = decodeToken(t);
            QCOMPARE(jwt->header(), QJsonObject());
            QCOMPARE(jwt->body(), QJsonDocument::fromJson(body).object());
            QCOMPARE(jwt->signature(), std::optional<QString>(signature));
            QCOMPARE(jwt->string(), t);
            QCOMPARE(DecodedJWT("e30." + plain + ".s").body(), jwt->body());
        }
    }

    void claimReads_data()
    {
        QTest::addColumn<QByteArray>("fragment"); // the claim's JSON; empty: no such claim
        QTest::addColumn<QVariant>("string");
        QTest::addColumn<QVariant>("array");
        QTest::addColumn<QVariant>("boolean");
        QTest::addColumn<QVariant>("number");    // doubleValue
        QTest::addColumn<QVariant>("integer");   // integerValue
        const QVariant none;
        auto list = [](QStringList l) { return QVariant(l); };
        auto d = [](double v) { return QVariant(v); };
        auto i = [](qint64 v) { return QVariant(v); };

        QTest::newRow("missing") << QByteArray() << none << none << none << none << none;
        QTest::newRow("null") << QByteArray("null") << none << none << none << none << none;
        QTest::newRow("text") << QByteArray("\"abc\"") << QVariant("abc") << list({"abc"}) << none << none << none;
        QTest::newRow("text 42") << QByteArray("\"42\"") << QVariant("42") << list({"42"}) << none << d(42) << i(42);
        QTest::newRow("text +42") << QByteArray("\"+42\"") << QVariant("+42") << list({"+42"}) << none << d(42) << i(42);
        QTest::newRow("text with leading space") << QByteArray("\" 42\"") << QVariant(" 42") << list({" 42"}) << none << none << none;
        QTest::newRow("text with trailing characters") << QByteArray("\"42x\"") << QVariant("42x") << list({"42x"}) << none << none << none;
        QTest::newRow("text 3.9: no float fallback") << QByteArray("\"3.9\"") << QVariant("3.9") << list({"3.9"}) << none << d(3.9) << none;
        QTest::newRow("text beyond 64 bits") << QByteArray("\"9223372036854775808\"") << QVariant("9223372036854775808")
                                             << list({"9223372036854775808"}) << none << d(9223372036854775808.0) << none;
        QTest::newRow("text of the lowest integer") << QByteArray("\"-9223372036854775808\"") << QVariant("-9223372036854775808")
                                                    << list({"-9223372036854775808"}) << none << d(-9223372036854775808.0)
                                                    << i(std::numeric_limits<qint64>::min());
        QTest::newRow("text with NUL") << QByteArray("\"4\\u00002\"") << QVariant(QString("4") + QChar(0) + "2")
                                       << list({QString("4") + QChar(0) + "2"}) << none << none << none;
        QTest::newRow("3.9") << QByteArray("3.9") << none << none << none << d(3.9) << i(3);
        QTest::newRow("-3.9") << QByteArray("-3.9") << none << none << none << d(-3.9) << i(-3);
        QTest::newRow("1 is no boolean") << QByteArray("1") << none << none << none << d(1) << i(1);
        QTest::newRow("true") << QByteArray("true") << none << none << QVariant(true) << none << none;
        QTest::newRow("false") << QByteArray("false") << none << none << QVariant(false) << none << none;
        QTest::newRow("2^53 + 1: no exact double") << QByteArray("9007199254740993") << none << none << none << none << i(9007199254740993LL);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << none << none << none << d(9007199254740992.0) << i(9007199254740992LL);
        QTest::newRow("highest integer") << QByteArray("9223372036854775807") << none << none << none << none
                                         << i(std::numeric_limits<qint64>::max());
        QTest::newRow("lowest integer") << QByteArray("-9223372036854775808") << none << none << none << d(-9223372036854775808.0)
                                        << i(std::numeric_limits<qint64>::min());
        QTest::newRow("1e19: beyond 64 bits") << QByteArray("1e19") << none << none << none << d(1e19) << none;
        QTest::newRow("2^64 + 1") << QByteArray("18446744073709551617") << none << none << none << d(18446744073709551616.0) << none;
        QTest::newRow("-1e300") << QByteArray("-1e300") << none << none << none << d(-1e300) << none;
        QTest::newRow("list of texts") << QByteArray("[\"a\",\"b\"]") << none << list({"a", "b"}) << none << none << none;
        QTest::newRow("empty list") << QByteArray("[]") << none << list({}) << none << none << none;
        QTest::newRow("mixed list") << QByteArray("[\"a\",1]") << none << none << none << none << none;
        QTest::newRow("object") << QByteArray("{\"a\":1}") << none << none << none << none << none;
    }
    void claimReads()
    {
        QFETCH(QByteArray, fragment);
        QFETCH(QVariant, string);
        QFETCH(QVariant, array);
        QFETCH(QVariant, boolean);
        QFETCH(QVariant, number);
        QFETCH(QVariant, integer);
        const Claim c = claim(fragment);
        QCOMPARE(c.value.has_value(), !fragment.isEmpty());
        QCOMPARE(variant(c.stringValue()), string);
        QCOMPARE(variant(c.arrayValue()), array);
        QCOMPARE(variant(c.booleanValue()), boolean);
        QCOMPARE(variant(c.doubleValue()), number);
        QCOMPARE(variant(c.integerValue()), integer);
        QCOMPARE(c.dateValue().has_value(), number.isValid() && std::fabs(number.toDouble()) < 1e12);
    }

    void namedClaims()
    {
        const DecodedJWT jwt(token("{\"iss\":\"issuer.test\",\"sub\":\"u-1\",\"aud\":\"client-1\",\"exp\":1700000600,"
                                   "\"iat\":\"1700000000.5\",\"nbf\":1700000000,\"jti\":\"id-7\"}"));
        QCOMPARE(jwt.issuerName(), std::optional<QString>("issuer.test"));
        QCOMPARE(jwt.subjectName(), std::optional<QString>("u-1"));
        QCOMPARE(jwt.audienceList(), std::optional<QStringList>(QStringList{"client-1"}));
        QCOMPARE(jwt.tokenId(), std::optional<QString>("id-7"));
        QCOMPARE(jwt.expiryDate()->toMSecsSinceEpoch(), 1700000600000LL);
        QCOMPARE(jwt.issueDate()->toMSecsSinceEpoch(), 1700000000500LL);
        QCOMPARE(jwt.notBeforeDate()->timeSpec(), Qt::UTC);
        QVERIFY(jwt.expired());

        const DecodedJWT odd(token(R"({"aud":7,"sub":7,"exp":"soon"})"));
        QCOMPARE(odd.audienceList(), std::nullopt);
        QCOMPARE(odd.subjectName(), std::nullopt);
        QCOMPARE(odd.expiryDate(), std::nullopt);
    }

    void expired_data()
    {
        QTest::addColumn<QByteArray>("exp"); // the claim's JSON, "now" replaced; empty: none
        QTest::addColumn<bool>("expired");
        QTest::newRow("no exp") << QByteArray() << false;
        QTest::newRow("now") << QByteArray("now") << true;
        QTest::newRow("an hour ago") << QByteArray("now-3600") << true;
        QTest::newRow("in an hour") << QByteArray("now+3600") << false;
        QTest::newRow("text of a past number") << QByteArray("\"now-3600\"") << true;
        QTest::newRow("text of a future number") << QByteArray("\"now+3600\"") << false;
        QTest::newRow("boolean") << QByteArray("true") << false;
        QTest::newRow("beyond every date") << QByteArray("1e300") << false;
        QTest::newRow("before every date") << QByteArray("-1e300") << true;
    }
    void expired()
    {
        QFETCH(QByteArray, exp);
        QFETCH(bool, expired);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        exp.replace("now-3600", QByteArray::number(now - 3600)).replace("now+3600", QByteArray::number(now + 3600))
            .replace("now", QByteArray::number(now));
        const DecodedJWT jwt(token(exp.isEmpty() ? QByteArray("{}") : "{\"exp\":" + exp + "}"));
        QCOMPARE(jwt.expired(), expired);
    }
};

QTEST_GUILESS_MAIN(tst_DecodedJWT)
#include "tst_DecodedJWT.moc"
