/*
 * Drives AppleAuthService against ApiTestBed's local server, which init sets to answer the Apple
 * sign-in path with a token pair and any other request with an empty object, then primes the base
 * address so requests go there. The stops test builds a credential from its data row, feeds it in
 * and checks the printed lines, the server's request log and the loader queue. The success test
 * checks the one request body, the loader being shown and hidden, the single registration event,
 * and that no printed line holds the code or the token's body. Identity tokens are built from
 * JSON, so only the body varies between rows.
 */
#include "account/AppleAuthService.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The Apple ID handler: each stop ends it without a request, an unreadable token prints one
// line without the token, and a complete credential makes exactly one sign-in request.
class tst_AppleAuthService : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;

    static QByteArray segment(const QByteArray& json)
    {
        // JWT segments use base64url without '=' padding, so the test tokens take that form.
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    // The header and signature are fixed; only the body differs between tokens.
    static QByteArray identityToken(const QByteArray& body) { return segment(R"({"alg":"RS256"})") + '.' + segment(body) + ".c2ln"; }
    static inline const QByteArray kToken = identityToken(R"({"sub":"apple-user","email":"a@privaterelay.test"})");
    static inline const QByteArray kCode = "c0de-secret-4711";

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bed.reset());
        m_bed.server.setReply("POST", "/api/v1/auth/apple", {200, R"({"token":"T1","refreshToken":"R1"})"});
        m_bed.server.setFallbackReply({200, "{}"});
        QVERIFY(m_bed.primeBaseAddress());
    }

    void stops_data()
    {
        QTest::addColumn<bool>("appleId");
        QTest::addColumn<QVariant>("code");  // QByteArray, or invalid: absent
        QTest::addColumn<QVariant>("token"); // QByteArray, or invalid: absent
        QTest::addColumn<QString>("line");   // the one printed line, or empty
        const QVariant code(kCode);
        const QVariant token(kToken);
        QTest::newRow("another kind of credential") << false << code << token << "";
        QTest::newRow("no authorization code") << true << QVariant() << token << "";
        QTest::newRow("no identity token") << true << code << QVariant() << "";
        // A token or code that is not valid UTF-8 ends the handler silently, with no printed line.
        QTest::newRow("token not UTF-8") << true << code << QVariant(QByteArray("e30.\xff\xfe.s")) << "";
        QTest::newRow("code not UTF-8") << true << QVariant(QByteArray("\xc3\x28")) << token << "";
        // The printed line shows [hidden] where the token would be, so a broken token is reported
        // without being logged.
        QTest::newRow("token of two parts") << true << code << QVariant(QByteArray("e30.eyJlbWFpbCI6ImFAYi5jIn0"))
                                            << "The JWT [hidden] has 2 parts when it should have 3 parts.";
        QTest::newRow("token body not JSON") << true << code << QVariant(QByteArray("e30.bm90IGpzb24.s"))
                                             << "Failed to parse JSON from Base64URL value [hidden].";
        // A token that decodes but has no e-mail, or an e-mail that is not a string, also stops
        // without a line.
        QTest::newRow("token without e-mail") << true << code << QVariant(identityToken(R"({"sub":"apple-user"})")) << "";
        QTest::newRow("e-mail not a text") << true << code << QVariant(identityToken(R"({"email":["a@b.c"]})")) << "";
    }
    void stops()
    {
        QFETCH(bool, appleId);
        QFETCH(QVariant, code);
        QFETCH(QVariant, token);
        QFETCH(QString, line);
        AppleAuthorization authorization;
        if (appleId) {
            // The credential starts with the user id and both optional fields empty; the row's
            // columns fill in only the valid ones.
            AppleIDCredential credential{QStringLiteral("001234.abcdef.0001"), std::nullopt, std::nullopt};
            if (code.isValid())
                credential.authorizationCode = code.toByteArray();
            if (token.isValid())
                credential.identityToken = token.toByteArray();
            authorization.credential = credential;
        }
        AppleAuthService service;
        service.authorizationControllerDidComplete(authorization);
        QCOMPARE(m_bed.lines, line.isEmpty() ? QStringList() : QStringList{line});
        // Nothing was sent, nor is queued.
        QTest::qWait(50);
        QVERIFY(m_bed.server.requests().isEmpty());
        QVERIFY(m_bed.loader.isEmpty());
    }

    void signsInWithUserEmailAndCode()
    {
        AppleAuthService service;
        service.handleAuthorization({AppleIDCredential{QStringLiteral("001234.abcdef.0001"), kCode, kToken}});
        QTRY_COMPARE(m_bed.server.requests("POST", "/api/v1/auth/apple").size(), 1);
        const auto request = m_bed.server.requests("POST", "/api/v1/auth/apple").first();
        // The body carries the user id under "credentials", the e-mail read from the token's body,
        // and the code as Latin-1 text.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                 (QJsonObject{{"credentials", "001234.abcdef.0001"}, {"deviceId", Tools::deviceId()},
                              {"email", "a@privaterelay.test"}, {"authorizationCode", QString::fromLatin1(kCode)}}));
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        QTRY_COMPARE(m_bed.eventNames().count("registrationfinish"), 1);
        // Checked again after the event has arrived, so a retry or a second request would fail
        // here.
        QCOMPARE(m_bed.server.requests("POST", "/api/v1/auth/apple").size(), 1);
        for (const QString& line : std::as_const(m_bed.lines)) {
            QVERIFY(!line.contains(QString::fromLatin1(kCode)));
            // Index 1 is the token's body segment; neither it nor the code may appear in any
            // printed line.
            QVERIFY(!line.contains(QString::fromLatin1(kToken.split('.').at(1))));
        }
    }

    void anAuthorizationErrorIsIgnored()
    {
        AppleAuthService service;
        // A failed authorization, such as a cancel, prints nothing and sends nothing.
        service.authorizationControllerDidFail(QStringLiteral("canceled"));
        QVERIFY(m_bed.lines.isEmpty());
        QVERIFY(m_bed.server.requests().isEmpty());
    }
};

// The service needs no GUI, so only a core application is created.
QTEST_GUILESS_MAIN(tst_AppleAuthService)
#include "tst_AppleAuthService.moc"
