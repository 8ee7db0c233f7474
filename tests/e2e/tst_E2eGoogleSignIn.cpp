// The Google button's road against the local stand-in as scripts/run starts it: the stand-in
// plays the Google provider, the test plays the browser (it follows the authorize address and
// the redirect back to the app's loopback port), and the app signs the account in offline.
#include "AppCore.h"
#include "DevServiceProcess.h"

#include "account/GoogleAuthService.h"
#include "state/StoreVM.h"
#include "state/Tools.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

namespace {
constexpr int kTimeoutMs = 30000;
}

class tst_E2eGoogleSignIn : public QObject
{
    Q_OBJECT

    DevServiceProcess m_service;
    AppCore m_app;
    QNetworkAccessManager m_browser;
    QList<int> m_pages; // the status of the last page of each visit

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.error()));
        m_app.launch(m_service.mirrors(), m_service.wsUrl());
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl(m_service.baseUrl() + "/oauth2/authorize");
        endpoints.tokenUrl = QUrl(m_service.baseUrl() + "/oauth2/token");
        endpoints.userinfoUrl = QUrl(m_service.baseUrl() + "/oauth2/userinfo");
        GoogleSignIn::shared().setEndpoints(endpoints);
        GoogleSignIn::shared().setBrowserOpener([this](const QUrl& url) {
            QNetworkReply* reply = m_browser.get(QNetworkRequest(url)); // redirects are followed
            connect(reply, &QNetworkReply::finished, this, [this, reply] {
                m_pages << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                reply->deleteLater();
            });
            return true;
        });
    }

    void aDeniedSignInStaysSignedOut()
    {
        QVERIFY(m_service.command("google-deny on", "Google sign-ins are denied"));
        const qint64 before = m_service.lastSeq();
        m_app.lines.clear();
        GoogleAuthService::shared().signIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_app.lines.contains("The user canceled the sign-in flow."), kTimeoutMs);
        QTRY_COMPARE(m_pages, QList<int>{200});
        QVERIFY(m_service.entries(DevServiceProcess::http("POST", "/oauth2/token"), before).isEmpty());
        QVERIFY(m_service.entries(DevServiceProcess::http("POST", "/api/v1/auth/google"), before).isEmpty());
        QVERIFY(!StoreVM::shared().isSignedIn());
    }

    void theGoogleButtonSignsInOffline()
    {
        QVERIFY(m_service.command("google-deny off", "Google sign-ins are approved at once"));
        const qint64 before = m_service.lastSeq();
        GoogleAuthService::shared().signIn();
        QTRY_VERIFY_WITH_TIMEOUT(StoreVM::shared().isSignedIn(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(StoreVM::shared().user().has_value(), kTimeoutMs);

        const auto token = m_service.entries(DevServiceProcess::http("POST", "/oauth2/token"), before);
        QCOMPARE(token.size(), 1);
        QCOMPARE(token.first().value("status").toInt(), 200);
        const auto signIns = m_service.entries(DevServiceProcess::http("POST", "/api/v1/auth/google"), before);
        QCOMPARE(signIns.size(), 1);
        const QJsonObject body = signIns.first().value("body").toObject();
        QCOMPARE(body.keys(), (QStringList{"credentials", "deviceId", "email"}));
        QVERIFY(QStringLiteral("104700000000000000001").startsWith(body.value("credentials").toString().chopped(3)));
        QCOMPARE(body.value("email").toString(), "google.user@korvalent.test");
        QCOMPARE(body.value("deviceId").toString(), Tools::deviceId());
        // The token request's code and verifier are masked in the journal too.
        const QJsonObject form = token.first().value("body").toObject();
        QVERIFY(form.value("code").toString().endsWith("..."));
        QVERIFY(form.value("code_verifier").toString().endsWith("..."));
        for (const QString& line : std::as_const(m_app.lines))
            QVERIFY2(!line.contains(StoreVM::shared().accessToken()), qPrintable(line));
    }

    void cleanupTestCase()
    {
        m_app.quit();
        m_service.stop();
    }
};

QTEST_MAIN(tst_E2eGoogleSignIn)
#include "tst_E2eGoogleSignIn.moc"
