#include "account/GoogleAuthService.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

// The Google button's road: "registrationstart" at each tap, the sign-in in the browser (the
// test is the browser and the provider's authorize page, the test server its token endpoint
// and the service), then one sign-in request, or one printed line and nothing else.
class tst_GoogleAuthService : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    QNetworkAccessManager m_browser;
    QList<QUrl> m_opened;

    static QByteArray segment(const QByteArray& json)
    {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    static QByteArray tokenReply(const QByteArray& claims)
    {
        return "{\"access_token\":\"AT-1\",\"id_token\":\"" + segment("{\"alg\":\"RS256\"}") + '.' + segment(claims) + ".c2ln\"}";
    }
    // The provider sends the browser back with this query ("STATE": the sign-in's own).
    void answer(QString query, int status = 200)
    {
        const QUrlQuery authorize(m_opened.last());
        query.replace("STATE", authorize.queryItemValue("state"));
        QNetworkReply* reply = m_browser.get(QNetworkRequest(QUrl(authorize.queryItemValue("redirect_uri", QUrl::FullyDecoded) + '?' + query)));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        delete reply;
    }
    QList<TestHttpServer::Request> signInRequests() const { return m_bed.server.requests("POST", "/api/v1/auth/google"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Localization::install(QLocale(QLocale::English)));
    }
    void init()
    {
        GoogleSignIn::shared().setBrowserOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        QVERIFY(m_bed.reset());
        m_opened.clear();
        m_bed.server.setReply("POST", "/api/v1/auth/google", {200, R"({"token":"T1","refreshToken":"R1"})"});
        m_bed.server.setFallbackReply({200, "{}"});
        QVERIFY(m_bed.primeBaseAddress());
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth");
        endpoints.tokenUrl = m_bed.server.url("/oauth/token");
        endpoints.userinfoUrl = m_bed.server.url("/oauth/userinfo");
        GoogleSignIn::shared().setEndpoints(endpoints);
    }

    void didSignIn_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<QVariant>("userId");  // invalid: absent
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<QVariant>("email");   // invalid: absent
        QTest::addColumn<QString>("sent");     // the e-mail sent, or "-" for no request
        QTest::newRow("error") << true << false << QVariant() << false << QVariant() << "-";
        QTest::newRow("no result") << false << false << QVariant() << false << QVariant() << "-";
        QTest::newRow("no user id") << false << true << QVariant() << true << QVariant("a@b.c") << "-";
        QTest::newRow("no profile") << false << true << QVariant("g-1") << false << QVariant() << "-";
        QTest::newRow("no e-mail") << false << true << QVariant("g-1") << true << QVariant() << "";
        QTest::newRow("complete") << false << true << QVariant("g-1") << true << QVariant("a@b.c") << "a@b.c";
    }
    void didSignIn()
    {
        QFETCH(bool, failed);
        QFETCH(bool, hasResult);
        QFETCH(QVariant, userId);
        QFETCH(bool, hasProfile);
        QFETCH(QVariant, email);
        QFETCH(QString, sent);
        std::optional<GoogleSignInResult> result;
        if (hasResult) {
            result.emplace();
            if (userId.isValid())
                result->user.userID = userId.toString();
            if (hasProfile)
                result->user.profile = GoogleProfileData{email.isValid() ? std::optional<QString>(email.toString()) : std::nullopt};
        }
        std::optional<GoogleSignInError> error;
        if (failed)
            error = GoogleSignInError{OAuthFailure::Reason::canceled, "The user canceled the sign-in flow."};
        GoogleAuthService::didSignIn(result, error);
        if (sent == "-") {
            QTest::qWait(50);
            QVERIFY(signInRequests().isEmpty());
            QVERIFY(m_bed.loader.isEmpty());
            QCOMPARE(m_bed.lines, failed ? QStringList{"The user canceled the sign-in flow."} : QStringList());
            return;
        }
        QTRY_COMPARE(signInRequests().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(signInRequests().first().body).object(),
                 (QJsonObject{{"credentials", "g-1"}, {"email", sent}, {"deviceId", Tools::deviceId()}}));
    }

    void signsInThroughTheBrowser()
    {
        m_bed.server.setReply("POST", "/oauth/token", {200, tokenReply(R"({"sub":"104-g","email":"g@b.c","aud":"client-1.apps.test"})")});
        GoogleAuthService::shared().signIn();
        QCOMPARE(m_bed.events, QStringList{"registrationstart"}); // without any parameter
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(QUrlQuery(m_opened.first()).queryItemValue("client_id"), "client-1.apps.test");
        answer("code=c0de-1&state=STATE");
        QTRY_COMPARE(StoreVM::shared().accessToken(), "T1");
        QCOMPARE(signInRequests().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(signInRequests().first().body).object(),
                 (QJsonObject{{"credentials", "104-g"}, {"email", "g@b.c"}, {"deviceId", Tools::deviceId()}}));
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        QVERIFY(m_bed.eventNames().contains("registrationfinish"));
        for (const QString& line : std::as_const(m_bed.lines))
            QVERIFY(!line.contains("c0de") && !line.contains("c2ln") && !line.contains("AT-1"));
    }

    void failuresPrintOneLine_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("line");
        QTest::newRow("cancel") << "error=access_denied&state=STATE" << "The user canceled the sign-in flow.";
        QTest::newRow("no ID token") << "code=c0de-1&state=STATE" << "The token endpoint's answer has no ID token.";
    }
    void failuresPrintOneLine()
    {
        QFETCH(QString, query);
        QFETCH(QString, line);
        m_bed.server.setReply("POST", "/oauth/token", {200, R"({"access_token":"AT-1"})"});
        GoogleAuthService::shared().signIn();
        answer(query);
        QTRY_COMPARE(m_bed.lines, QStringList{line});
        QTest::qWait(100);
        QCOMPARE(m_bed.lines, QStringList{line});
        QVERIFY(signInRequests().isEmpty());
        QVERIFY(StoreVM::shared().accessToken().isEmpty());
        QVERIFY(m_bed.loader.isEmpty());
        QVERIFY(!GoogleSignIn::shared().isSigningIn());
    }

    // Any local program can reach the loopback port: an answer with another state is refused
    // there and the sign-in waits on for the browser's real answer.
    void aForgedAnswerDoesNotEndTheSignIn()
    {
        m_bed.server.setReply("POST", "/oauth/token", {200, tokenReply(R"({"sub":"104-g","email":"g@b.c","aud":"client-1.apps.test"})")});
        GoogleAuthService::shared().signIn();
        answer("code=c0de-1&state=forged", 404);
        QTest::qWait(100);
        QVERIFY(GoogleSignIn::shared().isSigningIn());
        QVERIFY(signInRequests().isEmpty());
        answer("code=c0de-1&state=STATE");
        QTRY_COMPARE(StoreVM::shared().accessToken(), "T1");
        QCOMPARE(signInRequests().size(), 1);
    }

    // No browser: the address waits to be opened by hand until that sign-in ends; the end of a replaced sign-in leaves the newer one's address alone.
    void withoutABrowserTheAddressIsOffered()
    {
        GoogleAuthService& service = GoogleAuthService::shared();
        QSignalSpy changed(&service, &GoogleAuthService::manualAddressChanged);
        GoogleSignIn::shared().setBrowserOpener([this](const QUrl& url) {
            m_opened << url;
            return false;
        });
        m_bed.server.setReply("POST", "/oauth/token", {200, tokenReply(R"({"sub":"104-g","aud":"client-1.apps.test"})")});
        service.signIn();
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(service.manualAddress(), m_opened.last().toString(QUrl::FullyEncoded));
        QCOMPARE(service.signInAddress(), service.manualAddress());
        QVERIFY(m_bed.toasts.isEmpty()); // the profile says it where the address shows
        service.copyManualAddress();
        QCOMPARE(m_bed.toasts, QStringList{"Address copied"});

        service.signIn();
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(service.manualAddress(), m_opened.last().toString(QUrl::FullyEncoded));
        QTRY_COMPARE(m_bed.lines.count("The sign-in was replaced by a newer one."), 1);
        QCOMPARE(service.manualAddress(), m_opened.last().toString(QUrl::FullyEncoded));

        answer("code=c0de-2&state=STATE");
        QTRY_COMPARE(signInRequests().size(), 1);
        QVERIFY(service.manualAddress().isEmpty());
        QCOMPARE(changed.size(), 4); // set, cleared and set by the second tap, cleared at its end
    }

    // A browser command that started may have opened nothing (xdg-open with no browser to
    // hand the address to exits with an error later): the waiting sign-in's address is
    // offered all the same, and the user's "it did not open" turns it into the address to
    // open by hand, copied, which still signs in. Both go when the sign-in ends.
    void aStartedBrowserCommandStillOffersTheAddress()
    {
        GoogleAuthService& service = GoogleAuthService::shared();
        m_bed.server.setReply("POST", "/oauth/token", {200, tokenReply(R"({"sub":"104-g","aud":"client-1.apps.test"})")});
        service.signIn();
        QCOMPARE(m_opened.size(), 1);
        const QString address = m_opened.last().toString(QUrl::FullyEncoded);
        QCOMPARE(service.signInAddress(), address);
        QVERIFY(service.manualAddress().isEmpty()); // no word of a failure that may not be one

        service.offerAddressByHand();
        QCOMPARE(service.manualAddress(), address);
        QCOMPARE(m_bed.toasts, QStringList{"Address copied"});
        QVERIFY(GoogleSignIn::shared().isSigningIn());

        answer("code=c0de-1&state=STATE");
        QTRY_COMPARE(signInRequests().size(), 1);
        QVERIFY(service.signInAddress().isEmpty());
        QVERIFY(service.manualAddress().isEmpty());
    }

    // Signed in by another way (the e-mail code) while the Google sign-in waits for the
    // browser: the waiting one ends, its address goes, and its loopback port closes, so a
    // late answer from the browser signs nobody in.
    void signingInAnotherWayEndsAWaitingOne()
    {
        GoogleAuthService& service = GoogleAuthService::shared();
        GoogleSignIn::shared().setBrowserOpener([this](const QUrl& url) {
            m_opened << url;
            return false;
        });
        m_bed.server.setReply("POST", "/oauth/token", {200, tokenReply(R"({"sub":"104-g","aud":"client-1.apps.test"})")});
        service.signIn();
        QVERIFY(!service.manualAddress().isEmpty());
        m_bed.lines.clear();

        StoreVM::shared().setAccessToken(QStringLiteral("E1"));
        QVERIFY(!GoogleSignIn::shared().isSigningIn());
        QTRY_VERIFY(service.manualAddress().isEmpty()); // cleared when the ended sign-in completes
        QCOMPARE(m_bed.lines, QStringList{"The sign-in was canceled."});
        const QUrlQuery authorize(m_opened.last());
        QNetworkReply* late = m_browser.get(QNetworkRequest(QUrl(authorize.queryItemValue("redirect_uri", QUrl::FullyDecoded)
                                                                 + "?code=c0de-1&state=" + authorize.queryItemValue("state"))));
        QTRY_VERIFY(late->isFinished());
        QCOMPARE(late->error(), QNetworkReply::ConnectionRefusedError);
        delete late;
        QTest::qWait(100);
        QVERIFY(signInRequests().isEmpty());
        QCOMPARE(StoreVM::shared().accessToken(), QStringLiteral("E1"));
    }

    void twoTapsStartTwoSignIns()
    {
        m_bed.server.setReply("POST", "/oauth/token", {200, tokenReply(R"({"sub":"104-g","aud":"client-1.apps.test"})")});
        GoogleAuthService::shared().signIn();
        GoogleAuthService::shared().signIn();
        QCOMPARE(m_bed.eventNames(), (QStringList{"registrationstart", "registrationstart"}));
        QCOMPARE(m_opened.size(), 2);
        QTRY_COMPARE(m_bed.lines, QStringList{"The sign-in was replaced by a newer one."});
        answer("code=c0de-2&state=STATE");
        QTRY_COMPARE(signInRequests().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(signInRequests().first().body).object().value("email"), "");
    }
};

QTEST_GUILESS_MAIN(tst_GoogleAuthService)
#include "tst_GoogleAuthService.moc"
