// The Google button's road against the local stand-in as scripts/run starts it: the stand-in
// plays the Google provider, the test plays the browser (it follows the authorize address and
// the redirect back to the app's loopback port), and the app signs the account in offline.
#include "AppCore.h"
#include "DevServiceProcess.h"

#include "account/GoogleAuthService.h"
#include "state/StoreVM.h"
#include "state/Tools.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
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

    // The browser as a minimal desktop has it: xdg-open is there, with no browser to hand the
    // address to, so it exits 3 after the app was told that it started. The address is
    // offered all the same; copied and opened by the user, it signs the account in.
    // It needs a desktop platform, whose services start the browser command: ctest runs it once
    // more under Xvfb (tst_E2eGoogleSignIn_desktop).
    void aBrowserCommandThatOpensNothingStillOffersTheAddress()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("The offscreen platform starts no browser command.");
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        QFile xdgOpen(bin.filePath("xdg-open"));
        QVERIFY(xdgOpen.open(QIODevice::WriteOnly));
        xdgOpen.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit 3\n");
        xdgOpen.close();
        QVERIFY(xdgOpen.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
        qunsetenv("BROWSER");
        GoogleSignIn::shared().setBrowserOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });

        QVERIFY(m_service.command("google-deny off", "Google sign-ins are approved at once"));
        const QString before = StoreVM::shared().accessToken();
        const qint64 seq = m_service.lastSeq();
        GoogleAuthService& service = GoogleAuthService::shared();
        service.signIn();
        QVERIFY(!service.signInAddress().isEmpty());
        QVERIFY(service.manualAddress().isEmpty());
        // The command got the address as its one argument, and opened nothing.
        QFile args(xdgOpen.fileName() + ".args");
        QTRY_VERIFY_WITH_TIMEOUT(args.exists() && args.size() > 0, kTimeoutMs);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()), service.signInAddress() + '\n');
        QTest::qWait(200);
        QVERIFY(m_service.entries(DevServiceProcess::http("GET", "/oauth2/authorize"), seq).isEmpty());
        QVERIFY(GoogleSignIn::shared().isSigningIn());

        service.offerAddressByHand();
        QCOMPARE(service.manualAddress(), service.signInAddress());
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, service.manualAddress());
        QNetworkReply* page = m_browser.get(QNetworkRequest(QUrl(copied, QUrl::StrictMode))); // redirects are followed
        QTRY_VERIFY_WITH_TIMEOUT(page->isFinished(), kTimeoutMs);
        QCOMPARE(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        delete page;
        QTRY_VERIFY_WITH_TIMEOUT(StoreVM::shared().isSignedIn() && StoreVM::shared().accessToken() != before, kTimeoutMs);
        QCOMPARE(m_service.entries(DevServiceProcess::http("POST", "/api/v1/auth/google"), seq).size(), 1);
        QVERIFY(service.signInAddress().isEmpty());
        QVERIFY(service.manualAddress().isEmpty());
    }

    void cleanupTestCase()
    {
        m_app.quit();
        m_service.stop();
    }
};

QTEST_MAIN(tst_E2eGoogleSignIn)
#include "tst_E2eGoogleSignIn.moc"
