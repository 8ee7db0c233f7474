// The stand-in as the Google provider: the authorize page sends the browser back to a
// loopback address only, with a code or with the denial; the token endpoint gives the code
// once, for its PKCE verifier, client and return address, and answers with an unsigned ID
// token that the app's decoder reads; the userinfo endpoint wants the access token.
#include "DevLog.h"
#include "DevService.h"

#include "account/DecodedJWT.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <memory>

// Each test function, and each data row, gets a fresh DevService with default options. A log sink
// also collects every console line into m_lines, so the last test can search what was printed.
class tst_DevGoogleProvider : public QObject
{
    Q_OBJECT

    struct Answer {
        // Stays -1 when the reply did not finish within ten seconds, so a timeout fails every
        // status comparison.
        int status = -1;
        // Raw Location header, which is empty unless the service answered with a redirect.
        QByteArray location;
        // Body parsed as a JSON object; a body that is not JSON, or not an object, leaves it
        // empty.
        QJsonObject json;
    };

    std::unique_ptr<DevService> m_service;
    QNetworkAccessManager m_network;
    QStringList m_lines;

    // The same verifier is hashed into the challenge by authorize() and sent as the default
    // code_verifier by token(), so the token endpoint can match the two.
    static inline const QString kVerifier = QStringLiteral("v3rifier-v3rifier-v3rifier-v3rifier-v3rifier");
    // Loopback return address with an explicit port; the authorize rows show that only this shape
    // is redirected to.
    static inline const QString kRedirect = QStringLiteral("http://127.0.0.1:50123/");
    // S256 PKCE challenge: SHA-256 of the verifier's Latin-1 bytes, base64url-encoded without '='
    // padding.
    static QString challenge(const QString& verifier)
    {
        return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    Answer send(QNetworkRequest request, const QByteArray& method, const QByteArray& body = {})
    {
        // With manual redirects the 302 itself is the reply, so its status and Location can be
        // read instead of Qt following them to the loopback address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        // The spy is attached right after sending; wait() runs the event loop until the reply
        // finishes or ten seconds pass.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        Answer answer;
        if (finished.wait(10000)) {
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.location = reply->rawHeader("Location");
            answer.json = QJsonDocument::fromJson(reply->readAll()).object();
        }
        // Runs on timeout too, and deleteLater leaves the reply alive until control returns to the
        // event loop.
        reply->deleteLater();
        return answer;
    }
    // Builds the authorize query with a fixed client, scope and state "st-1". Only the return
    // address and the challenge method vary, and the challenge always comes from kVerifier.
    Answer authorize(const QString& redirect = kRedirect, const QString& method = QStringLiteral("S256"))
    {
        QUrl url(m_service->googleAuthorizeUrl());
        QUrlQuery q;
        q.addQueryItem("response_type", "code");
        q.addQueryItem("client_id", "client-1");
        q.addQueryItem("redirect_uri", QUrl::toPercentEncoding(redirect));
        q.addQueryItem("scope", "openid%20email");
        q.addQueryItem("state", "st-1");
        q.addQueryItem("code_challenge", challenge(kVerifier));
        q.addQueryItem("code_challenge_method", method);
        url.setQuery(q);
        return send(QNetworkRequest(url), "GET");
    }
    // Posts an authorization_code grant as a form body. redirect_uri is always kRedirect, the
    // address authorize() uses by default, while the code, verifier and client can vary.
    Answer token(const QString& code, const QString& verifier = kVerifier, const QString& client = QStringLiteral("client-1"))
    {
        QNetworkRequest request{QUrl(m_service->googleTokenUrl())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        const QByteArray form = "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(code)
            + "&redirect_uri=" + QUrl::toPercentEncoding(kRedirect) + "&client_id=" + client.toUtf8()
            + "&code_verifier=" + QUrl::toPercentEncoding(verifier);
        return send(request, "POST", form);
    }
    // Reads the code from the redirect target's query; it is empty when Location is missing or
    // carries an error instead.
    static QString code(const Answer& a) { return QUrlQuery(QUrl::fromEncoded(a.location)).queryItemValue("code", QUrl::FullyDecoded); }

private Q_SLOTS:
    void init()
    {
        m_lines.clear();
        // Each line the service logs is kept, so tokenForTheVerifierOnly can check what reached
        // the console.
        DevLog::setSink([this](const QString& line) { m_lines << line; }, true);
        DevOptions options;
        m_service = std::make_unique<DevService>(options);
        QString error;
        // If start fails, the service's error text is shown in the test output.
        QVERIFY2(m_service->start(&error), qPrintable(error));
    }
    void cleanup()
    {
        // The service is destroyed while the sink is still set, and the sink is cleared only
        // afterwards.
        m_service.reset();
        DevLog::setSink({});
    }

    // Each row pairs a return address and a challenge method with the expected status. "error" is
    // the error expected in the redirect query; empty means a code must be there instead.
    void authorizeSendsTheBrowserBack_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("deny");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // in the redirect; empty: a code
        QTest::newRow("approved") << kRedirect << "S256" << false << 302 << "";
        QTest::newRow("denied") << kRedirect << "S256" << true << 302 << "access_denied";
        // Only S256 is accepted: a plain challenge still sends the browser back, but with
        // invalid_request.
        QTest::newRow("plain PKCE refused") << kRedirect << "plain" << false << 302 << "invalid_request";
        // Non-loopback hosts, https elsewhere and a loopback address without a port get 400 and no
        // Location, so the browser is not sent to them.
        QTest::newRow("not loopback: no redirect") << "http://evil.example:80/" << "S256" << false << 400 << "";
        QTest::newRow("https elsewhere: no redirect") << "https://evil.example/" << "S256" << false << 400 << "";
        QTest::newRow("no port: no redirect") << "http://127.0.0.1/" << "S256" << false << 400 << "";
    }
    void authorizeSendsTheBrowserBack()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, method);
        QFETCH(bool, deny);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The console command switches the provider to denying, so the same request then comes
        // back with access_denied.
        if (deny)
            m_service->runCommand("google-deny on");
        const Answer a = authorize(redirect, method);
        QCOMPARE(a.status, status);
        // For the 400 rows there must be no Location header at all.
        if (status != 302) {
            QVERIFY(a.location.isEmpty());
            return;
        }
        const QUrl back = QUrl::fromEncoded(a.location);
        QCOMPARE(back.toString(QUrl::RemoveQuery), redirect);
        const QUrlQuery q(back);
        QCOMPARE(q.queryItemValue("state"), "st-1");
        QCOMPARE(q.queryItemValue("error"), error);
        // A code is present exactly when no error is expected: the approved row has one, and the
        // denied and plain rows have none.
        QCOMPARE(q.hasQueryItem("code"), error.isEmpty());
    }

    // Each row redeems a freshly issued code. Only the matching verifier together with client-1
    // gets 200; every other row gets 400.
    void tokenForTheVerifierOnly_data()
    {
        QTest::addColumn<QString>("verifier");
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("status");
        QTest::newRow("right verifier") << kVerifier << "client-1" << 200;
        // Replacing every 'v' with 'w' keeps the length but changes the hash, so the stored
        // challenge no longer matches.
        QTest::newRow("wrong verifier") << QString(kVerifier).replace('v', 'w') << "client-1" << 400;
        QTest::newRow("no verifier") << "" << "client-1" << 400;
        QTest::newRow("another client") << kVerifier << "client-2" << 400;
    }
    void tokenForTheVerifierOnly()
    {
        QFETCH(QString, verifier);
        QFETCH(QString, client);
        QFETCH(int, status);
        const QString c = code(authorize());
        QVERIFY(!c.isEmpty());
        const Answer a = token(c, verifier, client);
        QCOMPARE(a.status, status);
        // A code is good for one try only.
        QCOMPARE(token(c).status, 400);
        if (status != 200) {
            // Every refused grant reports invalid_grant, whatever the cause.
            QCOMPARE(a.json.value("error").toString(), "invalid_grant");
            return;
        }
        // The ID token is read with the app's own DecodedJWT, so subject, email and an audience
        // equal to the client id must be in the shape that decoder reads.
        const DecodedJWT idToken(a.json.value("id_token").toString());
        QCOMPARE(idToken.subjectName(), std::optional<QString>(DevGoogleProvider::kSubject));
        QCOMPARE(idToken.claimNamed("email").stringValue(), std::optional<QString>(DevGoogleProvider::kEmail));
        QCOMPARE(idToken.audienceList(), std::optional<QStringList>(QStringList{"client-1"}));
        QVERIFY(!idToken.expired());

        QNetworkRequest userinfo{QUrl(m_service->googleUserinfoUrl())};
        // Without a bearer header, userinfo answers 401.
        QCOMPARE(send(userinfo, "GET").status, 401);
        userinfo.setRawHeader("Authorization", "Bearer " + a.json.value("access_token").toString().toUtf8());
        const Answer info = send(userinfo, "GET");
        QCOMPARE(info.status, 200);
        QCOMPARE(info.json.value("sub").toString(), DevGoogleProvider::kSubject);
        QCOMPARE(info.json.value("email").toString(), DevGoogleProvider::kEmail);

        // Neither the code, the verifier nor the tokens reach the console or the journal.
        const QString journal = QString::fromUtf8(QJsonDocument(m_service->journal().entries()).toJson());
        // Each of the four values is searched for in the whole journal JSON and in every collected
        // console line; QVERIFY2 prints the offending line.
        for (const QString& secret : {c, kVerifier, a.json.value("access_token").toString(), a.json.value("id_token").toString()}) {
            QVERIFY(!journal.contains(secret));
            for (const QString& line : std::as_const(m_lines))
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }
};

// Runs without a GUI but with an event loop, which the network replies and signal spies need.
QTEST_GUILESS_MAIN(tst_DevGoogleProvider)
#include "tst_DevGoogleProvider.moc"
