// The sign-in roads of the profile screen against the local stand-in of the service, as
// scripts/run starts it: the e-mail sheet with the code the stand-in mails, the QR code that
// the stand-in's console confirms, and the log-out that returns to the signed-out face.
#include "AppCore.h"
#include "DevServiceProcess.h"

#include "account/AuthEmailVM.h"
#include "account/ProfileVM.h"
#include "account/QRCodeSignin.h"
#include "state/AccessTokenStore.h"
#include "state/StoreVM.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Upper bound in milliseconds for every QTRY wait and for the wait in signedOut; thirty seconds
// covers a launch against the local service.
constexpr int kTimeoutMs = 30000;
// The same code is handed to the service at start with --email-code and typed into the e-mail
// sheet, so the two must stay equal for submitCode to sign in.
const QString kCode = QStringLiteral("975310");
}

// The slots share one service process and one app launch; QtTest runs them in declaration order,
// and logOutReturnsToTheSignedOutFace relies on a sign-in left by an earlier slot.
class tst_E2eSignIn : public QObject
{
    Q_OBJECT

    DevServiceProcess m_service;
    AppCore m_app;

    // Logs out when signed in, then waits until both the signed-in flag and the user are gone;
    // returns false on timeout so that the caller's QVERIFY fails before anything else runs.
    bool signedOut()
    {
        StoreVM& store = StoreVM::shared();
        if (store.isSignedIn())
            store.logout();
        return QTest::qWaitFor([&] { return !store.isSignedIn() && !store.user(); }, kTimeoutMs);
    }

    // Requires a non-empty token, so it is only meaningful after a sign-in; then no line collected
    // in m_app.lines may contain that token.
    void noTokenPrinted()
    {
        const QString token = StoreVM::shared().accessToken();
        QVERIFY(!token.isEmpty());
        for (const QString& line : std::as_const(m_app.lines))
            QVERIFY2(!line.contains(token), qPrintable(line));
    }

private Q_SLOTS:
    // The service must start before mirrors() and wsUrl() are read; resetting the shared QR
    // sign-in to the service's WebSocket URL points its subscriptions at the local service.
    void initTestCase()
    {
        QVERIFY2(m_service.start({QStringLiteral("--email-code"), kCode}), qPrintable(m_service.error()));
        m_app.launch(m_service.mirrors(), m_service.wsUrl());
        QRCodeSignin::resetSharedForTests(QUrl(m_service.wsUrl()));
    }

    void emailSheetSignsIn()
    {
        QVERIFY(signedOut());
        AuthEmailVM sheet;
        QSignalSpy dismissed(&sheet, &AuthEmailVM::dismissRequested);
        // The address carries a leading space, while the checks below expect the user's e-mail
        // without it.
        sheet.setEmail(QStringLiteral(" sheet@korvalent.test"));
        sheet.sendEmail();
        // The sheet only reaches the code step once sending the e-mail has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(sheet.step(), AuthEmailVM::StepAuth::enterCode, kTimeoutMs);
        sheet.setCode(kCode);
        sheet.submitCode();
        // One dismissRequested is the sign that the code was accepted and the sheet may close.
        QTRY_COMPARE_WITH_TIMEOUT(dismissed.size(), 1, kTimeoutMs);

        StoreVM& store = StoreVM::shared();
        QVERIFY(store.isSignedIn());
        // The persisted token must equal the one held in memory.
        QCOMPARE(AccessTokenStore::read(), store.accessToken());
        // The user arrives after the sign-in itself, hence a wait rather than a plain check.
        QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value(), kTimeoutMs);
        QCOMPARE(store.user()->email.value_or(QString()), QStringLiteral("sheet@korvalent.test"));
        ProfileVM profile;
        QCOMPARE(profile.userEmail(), QStringLiteral("sheet@korvalent.test"));
        noTokenPrinted();
    }

    void qrConfirmedByTheStandInSignsIn()
    {
        QVERIFY(signedOut());
        // Journal entries up to this sequence number are ignored, so SUBSCRIBE frames from earlier
        // slots do not count.
        const qint64 before = m_service.lastSeq();
        ProfileVM profile;
        profile.startQrSignIn();
        QTRY_VERIFY_WITH_TIMEOUT(profile.hasQrAuthImage(), kTimeoutMs);
        // The subscription must name the topic of the current QR id, which ties the image on
        // screen to the channel that waits for its confirmation.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.entries(DevServiceProcess::stomp("SUBSCRIBE"), before).isEmpty(), kTimeoutMs);
        const auto subscribe = m_service.entries(DevServiceProcess::stomp("SUBSCRIBE"), before).first();
        QCOMPARE(subscribe.value(QStringLiteral("headers")).toObject().value(QStringLiteral("destination")).toString(),
                 QRCodeSignin::topicPrefix + *QRCodeSignin::shared().id());

        // The second argument is the text the service must answer the command with.
        QVERIFY(m_service.command(QStringLiteral("qr-confirm"), QStringLiteral("confirmed for device")));
        StoreVM& store = StoreVM::shared();
        QTRY_VERIFY_WITH_TIMEOUT(store.isSignedIn(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value(), kTimeoutMs);
        QCOMPARE(AccessTokenStore::read(), store.accessToken());
        noTokenPrinted();
    }

    // The stand-in drops the push channel while the code is on screen: a new code comes by
    // itself, and confirming it signs in.
    void qrCodeStillSignsInAfterTheChannelWasDropped()
    {
        QVERIFY(signedOut());
        ProfileVM profile;
        // Marks the code as shown before starting, the situation in which the drop below is to
        // bring a new code by itself.
        profile.setQrOnScreen(true);
        profile.startQrSignIn();
        QTRY_VERIFY_WITH_TIMEOUT(QRCodeSignin::shared().id().has_value(), kTimeoutMs);
        const QString first = *QRCodeSignin::shared().id();
        // Waiting for a full connection first means the drop hits an established channel; taking
        // the sequence number afterwards makes the first SUBSCRIBE counted the one that follows
        // the reconnect.
        QTRY_COMPARE_WITH_TIMEOUT(QRCodeSignin::shared().client()->status(), StompConnectionStatus::fullyConnected, kTimeoutMs);
        const qint64 before = m_service.lastSeq();

        QVERIFY(m_service.command(QStringLiteral("drop-sockets"), QStringLiteral("dropping")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.entries(DevServiceProcess::stomp("SUBSCRIBE"), before).isEmpty(), kTimeoutMs);
        const QString destination = m_service.entries(DevServiceProcess::stomp("SUBSCRIBE"), before)
                                        .first().value(QStringLiteral("headers")).toObject()
                                        .value(QStringLiteral("destination")).toString();
        QVERIFY(destination.startsWith(QRCodeSignin::topicPrefix));
        // The new subscription must carry an id other than the first one.
        QVERIFY2(destination != QRCodeSignin::topicPrefix + first, "a new code");

        QVERIFY(m_service.command(QStringLiteral("qr-confirm"), QStringLiteral("confirmed for device")));
        StoreVM& store = StoreVM::shared();
        QTRY_VERIFY_WITH_TIMEOUT(store.isSignedIn(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value(), kTimeoutMs);
        // Signed in: the QR channel is closed and waits for nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!QRCodeSignin::shared().id().has_value(), kTimeoutMs);
        noTokenPrinted();
    }

    void logOutReturnsToTheSignedOutFace()
    {
        StoreVM& store = StoreVM::shared();
        // Without a session left by an earlier slot there is nothing to log out of.
        if (!store.isSignedIn())
            QSKIP("needs a sign-in of an earlier step");
        ProfileVM profile;
        profile.confirmLogout();
        // confirmLogout clears the signed-in flag at once; the user and the token store are
        // checked afterwards, the user with a wait.
        QVERIFY(!store.isSignedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!store.user().has_value(), kTimeoutMs);
        QVERIFY(AccessTokenStore::read().isEmpty());
        QCOMPARE(profile.userEmail(), QString());
    }

    void cleanupTestCase()
    {
        // The app quits before the service stops.
        m_app.quit();
        m_service.stop();
    }
};

QTEST_MAIN(tst_E2eSignIn)
#include "tst_E2eSignIn.moc"
