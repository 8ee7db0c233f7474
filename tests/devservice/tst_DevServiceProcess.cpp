// korvalent-devservice as scripts run it: the command line, the ports file, the console on
// standard input, and the way it stops.
#include "DevServiceTestKit.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace DevServiceTestKit;

// Runs the built program as a child process, found through KORVALENT_DEVSERVICE_BIN, and drives it
// as a script would.
class tst_DevServiceProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void runsUntilTold_data();
    void runsUntilTold();

private:
    QString m_program;
};

void tst_DevServiceProcess::initTestCase()
{
    m_program = qEnvironmentVariable("KORVALENT_DEVSERVICE_BIN");
    // If the variable is unset or names no file, initTestCase fails and no test function runs.
    QVERIFY2(QFile::exists(m_program), "KORVALENT_DEVSERVICE_BIN names the built program");
}

void tst_DevServiceProcess::refusesBadCommandLines_data()
{
    // Each row is one bad option. Every row also gets a ports file and --no-console, so a refusal
    // can be checked by the file never appearing.
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("every address") << QStringList{"--host", "0.0.0.0"};
    QTest::newRow("a LAN address") << QStringList{"--host", "192.168.1.10"};
    QTest::newRow("IPv6 any") << QStringList{"--host", "::"};
    QTest::newRow("a host name") << QStringList{"--host", "devbox.example"};
    // 70000 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << QStringList{"--http-port", "70000"};
    QTest::newRow("unknown fail mode") << QStringList{"--fail", "explode"};
    // A fail rule's path must start with a slash, as in 500:/api/v1/system/.
    QTest::newRow("fail path without slash") << QStringList{"--fail", "500:api"};
    QTest::newRow("negative delay") << QStringList{"--qr-confirm-after", "-1"};
    QTest::newRow("unknown option") << QStringList{"--public"};
}

void tst_DevServiceProcess::refusesBadCommandLines()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const QString portsFile = dir.filePath(QStringLiteral("ports.json"));
    QProcess process;
    process.start(m_program, arguments + QStringList{"--ports-file", portsFile, "--no-console"});
    // A bad command line must end the program normally, with a non-zero exit code, a message on
    // standard error and no ports file.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    QVERIFY(!process.readAllStandardError().isEmpty());
    QVERIFY(!QFile::exists(portsFile));
}

void tst_DevServiceProcess::runsUntilTold_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("quit on the console") << false;
    QTest::newRow("SIGTERM") << true;
}

void tst_DevServiceProcess::runsUntilTold()
{
    QFETCH(bool, bySignal);
    QTemporaryDir dir;
    const QString portsFile = dir.filePath(QStringLiteral("ports.json"));
    QProcess process;
    // The child's standard error goes straight to the test's own, while standard output is kept to
    // be read after exit.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // HTTP port 0 lets the system choose a free port; the ports file is how the test learns which
    // one.
    process.start(m_program, {"--host", "127.0.0.1", "--http-port", "0", "--ports-file", portsFile});
    QVERIFY(process.waitForStarted());

    // The file appears once the service is listening, and is polled for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portsFile), 30000);
    QFile file(portsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject ports = QJsonDocument::fromJson(file.readAll()).object();
    const int httpPort = ports.value(QStringLiteral("httpPort")).toInt();
    QVERIFY(httpPort > 0);
    const QString base = ports.value(QStringLiteral("baseUrl")).toString();
    // Both URLs must name the chosen port, with the push channel on the same port under /ws.
    QCOMPARE(base, QStringLiteral("http://127.0.0.1:%1").arg(httpPort));
    QCOMPARE(ports.value(QStringLiteral("wsUrl")).toString(), QStringLiteral("ws://127.0.0.1:%1/ws").arg(httpPort));
    // mirrors is a comma-separated list of three URLs; the first one must answer with JSON whose
    // serverAddress is the base URL.
    QCOMPARE(ports.value(QStringLiteral("mirrors")).toString().split(QLatin1Char(',')).size(), 3);

    QNetworkAccessManager network;
    const QString first = ports.value(QStringLiteral("mirrors")).toString().section(QLatin1Char(','), 0, 0);
    QCOMPARE(call(network, QStringLiteral("GET"), QUrl(first)).json().toObject().value(QStringLiteral("serverAddress")).toString(), base);

    // A command typed on the console changes what the next request gets.
    process.write("fail 500:/api/v1/system/\n");
    // QTRY_COMPARE repeats the request until the console line has been read and applied.
    QTRY_COMPARE(call(network, QStringLiteral("GET"), QUrl(base + QStringLiteral("/api/v1/system/"))).status, 500);
    process.write("fail off\n");
    QTRY_COMPARE(call(network, QStringLiteral("GET"), QUrl(base + QStringLiteral("/api/v1/system/"))).status, 200);

    if (bySignal)
        ::kill(pid_t(process.processId()), SIGTERM);
    else
        process.write("quit\n");
    // Either way of stopping must give exit code 0 and remove the ports file.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFile::exists(portsFile));
    // Read after exit, so it holds the whole console log.
    const QByteArray output = process.readAllStandardOutput();
    // Every request is on the console, with the rule that answered it.
    QVERIFY2(output.contains("-> 500 (fail 500:/api/v1/system/)"), output.constData());
}

QTEST_GUILESS_MAIN(tst_DevServiceProcess)
#include "tst_DevServiceProcess.moc"
