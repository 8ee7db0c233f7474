#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <sys/types.h>

// Started under X11 with no session bus named (no address, no bus in the runtime folder),
// the program runs without a bus: nothing it does autolaunches one (libdbus would run
// dbus-launch, whose bus outlives the program). Every process started on the program's
// behalf inherits a marker in its environment; none may be left when it has ended.
class tst_NoBusDaemon : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_xserver;
    QString m_display;

    // The processes of this user whose environment holds `marker`, as "pid name".
    static QStringList processesMarked(const QByteArray& marker)
    {
        QStringList found;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            bool number = false;
            pid.toInt(&number);
            if (!number)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly))
                continue;
            if (!environ.readAll().split('\0').contains(marker))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            comm.open(QIODevice::ReadOnly);
            found << pid + QLatin1Char(' ') + QString::fromLocal8Bit(comm.readAll().trimmed());
        }
        return found;
    }

    QProcessEnvironment environmentWithoutBus(const QByteArray& marker)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const QString runtime = m_dir.filePath(QStringLiteral("runtime-") + QString::fromLatin1(marker.right(8)));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const int equals = marker.indexOf('=');
        environment.insert(QString::fromLatin1(marker.left(equals)), QString::fromLatin1(marker.mid(equals + 1)));
        return environment;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
            QSKIP("needs Xvfb and dbus-launch (xvfb and dbus-x11)");
        QVERIFY2(QFile::exists(qEnvironmentVariable("KORVALENT_VPN_BIN")), "KORVALENT_VPN_BIN names the built app");
        // A display of its own: Xvfb writes the number it took to the file.
        const QString numberFile = m_dir.filePath(QStringLiteral("display"));
        m_xserver.setStandardOutputFile(QProcess::nullDevice());
        m_xserver.setStandardErrorFile(QProcess::nullDevice());
        m_xserver.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                               QStringLiteral("exec \"$0\" -displayfd 3 -nolisten tcp -screen 0 1366x768x24 3>\"$1\""),
                                               xvfb, numberFile});
        QVERIFY(m_xserver.waitForStarted());
        const auto number = [&] {
            QFile file(numberFile);
            return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!number().isEmpty(), 30000);
        m_display = QLatin1Char(':') + number();
    }

    void cleanupTestCase()
    {
        if (m_xserver.state() != QProcess::NotRunning) {
            m_xserver.terminate();
            m_xserver.waitForFinished(10000);
        }
    }

    void noBusOutlivesTheProgram()
    {
        const QByteArray marker = "KORVALENT_NO_BUS_MARK=" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QProcess program;
        QProcessEnvironment environment = environmentWithoutBus(marker);
        environment.insert(QStringLiteral("KORVALENT_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(qEnvironmentVariable("KORVALENT_VPN_BIN"), {});
        QVERIFY(program.waitForStarted());
        // Up, with its interface on the screen.
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += program.readAll()).contains("first frame"), said.constData(), 60000);
        QVERIFY2(program.state() == QProcess::Running, said.constData());
        QTest::qWait(1000);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));

        const QStringList left = processesMarked(marker);
        // What was started on the program's behalf is ended here, whatever the outcome.
        for (const QString& process : left)
            ::kill(pid_t(process.section(QLatin1Char(' '), 0, 0).toInt()), SIGKILL);
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left running: ") + left.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(tst_NoBusDaemon)
#include "tst_NoBusDaemon.moc"
