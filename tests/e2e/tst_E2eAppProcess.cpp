// The app program itself, started the way scripts/run starts it: its own process, offscreen,
// pointed at the stand-in through the environment, with a sign-in kept in the Secret Service
// from an earlier run. Runs inside a private D-Bus session with its own keyring.
#include "DevServiceProcess.h"

#include "api/ApiService.h"
#include "state/AccessTokenStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kTimeoutMs = 30000;
const QString kCode = QStringLiteral("135790");

bool hasEntry(const DevServiceProcess& service, const QString& method, const QString& path, int status, const QString& auth)
{
    for (const QJsonObject& e : service.entries(DevServiceProcess::http(method, path))) {
        if (e.value(QStringLiteral("status")).toInt() == status && e.value(QStringLiteral("auth")).toString() == auth)
            return true;
    }
    return false;
}
}

class tst_E2eAppProcess : public QObject
{
    Q_OBJECT

    DevServiceProcess m_service;

    // A token that the stand-in issued through the e-mail road.
    QString issueToken()
    {
        ApiService::resetSharedForTests(m_service.mirrors());
        ApiService& api = ApiService::shared();
        QString id;
        api.startEmailConfirmation(QStringLiteral("process@korvalent.test"), [&](const QString& v) { id = v; }, {});
        if (!QTest::qWaitFor([&] { return !id.isEmpty(); }, kTimeoutMs))
            return {};
        bool confirmed = false;
        api.submitEmailConfirmation(id, kCode, [&](int status, const EmailVerificationDTO&) { confirmed = status == 200; }, {});
        if (!QTest::qWaitFor([&] { return confirmed; }, kTimeoutMs))
            return {};
        QString token;
        api.authEmail(id, [&](int, const SigninDTO& reply) { token = reply.token.value_or(QString()); }, {});
        return QTest::qWaitFor([&] { return !token.isEmpty(); }, kTimeoutMs) ? token : QString();
    }

private Q_SLOTS:
    void signedInLaunch()
    {
        const QString program = qEnvironmentVariable("KORVALENT_VPN_BIN");
        QVERIFY2(QFile::exists(program), "KORVALENT_VPN_BIN names the built app");
        QVERIFY2(m_service.start({QStringLiteral("--email-code"), kCode}), qPrintable(m_service.error()));

        const QString token = issueToken();
        QVERIFY(!token.isEmpty());
        // Kept where the app keeps it, as an earlier sign-in would have left it.
        AccessTokenStore::write(token);
        QVERIFY2(AccessTokenStore::read() == token, "the private keyring of this test does not answer");

        QTemporaryDir runtime; // the single-instance socket of this launch alone
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TMPDIR"), runtime.path());
        environment.insert(QStringLiteral("KORVALENT_CONFIG_MIRRORS"), m_service.mirrors().join(QLatin1Char(',')));
        environment.insert(QStringLiteral("KORVALENT_CHAT_WS_URL"), m_service.wsUrl());
        environment.insert(QStringLiteral("KORVALENT_QR_WS_URL"), m_service.wsUrl());
        environment.insert(QStringLiteral("KORVALENT_VPN_BACKEND"), QStringLiteral("simulated"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(program, {});
        QVERIFY(app.waitForStarted(kTimeoutMs));

        // The start-up load through the configuration mirrors, the stored sign-in's account
        // data, and the chat channel of the known user.
        for (const char* path : {"/config/1", "/api/v1/system/", "/api/v2/server/", "/api/v1/server/", "/api/v2/server/free"})
            QTRY_VERIFY2_WITH_TIMEOUT(hasEntry(m_service, "GET", QLatin1String(path), 200, "none"), path, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(hasEntry(m_service, "GET", "/api/v1/user/me", 200, "valid"), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.entries(DevServiceProcess::stomp("CONNECT")).isEmpty(), kTimeoutMs);
        QVERIFY2(app.state() == QProcess::Running, app.readAll().constData());

        app.terminate();
        QVERIFY(app.waitForFinished(kTimeoutMs));
        const QByteArray output = app.readAll();
        QVERIFY2(!output.contains(token.toUtf8()), "the app printed its access token");
        m_service.stop();
    }
};

QTEST_GUILESS_MAIN(tst_E2eAppProcess)
#include "tst_E2eAppProcess.moc"
