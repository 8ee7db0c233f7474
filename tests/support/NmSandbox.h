#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTemporaryDir>

#include <unistd.h>

// A real NetworkManager in a network namespace of the test's own, on a bus of its own, with
// servers in a second namespace (support/nm/sandbox.sh). One per test program: whatever way the
// program ends (a failure in initTestCase skips cleanupTestCase), the sandbox goes with it.
// The test program defines KORVALENT_TEST_SUPPORT_DIR.
class NmSandbox
{
public:
    NmSandbox() = default;
    NmSandbox(const NmSandbox&) = delete;
    NmSandbox& operator=(const NmSandbox&) = delete;
    ~NmSandbox() { stop(); }

    // Starts NetworkManager with namespaces named after `tag` and this process. 0 when it
    // runs, 77 where this machine cannot run it (`output` says why), anything else a failure.
    int start(const QString& tag, QString* output)
    {
        if (!m_dir.isValid()) {
            *output = QStringLiteral("no temporary folder");
            return 1;
        }
        const int status = run({QStringLiteral("start"), QStringLiteral("kvs%1-%2").arg(getpid()).arg(tag)}, output);
        m_started = true; // whatever it got to, stop takes down
        QFile names(filePath(QStringLiteral("names")));
        if (status == 0 && names.open(QIODevice::ReadOnly))
            m_client = QString::fromUtf8(names.readLine()).trimmed().section('=', 1);
        return status == 0 && m_client.isEmpty() ? 1 : status;
    }

    void stop()
    {
        if (m_started)
            run({QStringLiteral("stop")});
        m_started = false;
    }

    // A file of the sandbox's folder ("pki/ca.crt", "bus.sock").
    QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }
    // A file of the test's own beside the sandbox.
    QString scratchPath(const QString& name) const { return m_dir.filePath(name); }
    QString systemBusAddress() const { return QStringLiteral("unix:path=") + filePath(QStringLiteral("bus.sock")); }

    // The user name and password the servers take, readable by the owner alone.
    bool writeExpectedLogin(const QString& user, const QString& password) const
    {
        QFile expected(filePath(QStringLiteral("expected")));
        if (!expected.open(QIODevice::WriteOnly))
            return false;
        expected.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return expected.write((user + '\n' + password + '\n').toUtf8()) > 0;
    }

    // Runs a command of the sandbox; its exit status (-1: it did not finish), output in `output`.
    int run(const QStringList& args, QString* output = nullptr) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/bin/bash"),
                QStringList{QStringLiteral(KORVALENT_TEST_SUPPORT_DIR "/nm/sandbox.sh"), args.value(0), path()} + args.mid(1));
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(1000);
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(p.readAll()).trimmed();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Runs a command in the client's namespace; its exit status.
    int inClient(const QStringList& command, QString* output = nullptr) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_client} + command);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(1000);
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    bool ping(const QString& address) const
    {
        return inClient({QStringLiteral("ping"), address.contains(QLatin1Char(':')) ? QStringLiteral("-6") : QStringLiteral("-4"),
                         QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                         QStringLiteral("1"), address})
            == 0;
    }

    // How many packets matching `filter` the capture has seen arrive in the servers'
    // namespace (after capture-start); -1 when it cannot say.
    int captured(const QString& filter) const
    {
        QString out;
        return run({QStringLiteral("capture-count"), filter}, &out) == 0 ? out.toInt() : -1;
    }

    // Pings `address` once and waits until the capture holds that ping (one more packet
    // matching `marker` than before): from then on it holds everything sent before the ping.
    // False when the ping was not answered or not captured within 30 s.
    bool markCapture(const QString& address, const QString& marker) const
    {
        const int before = captured(marker);
        if (before < 0 || !ping(address))
            return false;
        return QTest::qWaitFor([&] { return captured(marker) > before; }, 30000);
    }

    // The packets matching `filter` that the capture has seen, one a line as tcpdump prints
    // them (DNS queries with their names).
    QString capturedPackets(const QString& filter) const
    {
        QString out;
        run({QStringLiteral("capture-show"), filter}, &out);
        return out;
    }

    // The IPv4 addresses the client's resolver (as NetworkManager set it up) gives for `name`,
    // one a line; empty when the lookup failed (after dns-start).
    QString lookup(const QString& name) const
    {
        QString out;
        return run({QStringLiteral("lookup"), name}, &out) == 0 ? out : QString();
    }

    // Name lookups as a desktop makes them (dns-start), started once for the sandbox: 0 when
    // they run, 77 when this machine cannot run them, else 1; `output` says why.
    int startLookups(QString* output)
    {
        if (m_lookups)
            return 0;
        const int started = run({QStringLiteral("dns-start")}, output);
        m_lookups = started == 0;
        return started;
    }

    // The DNS servers NetworkManager's resolver forwards to, one a line (after dns-start).
    QString resolvers() const
    {
        QString out;
        return run({QStringLiteral("resolvers")}, &out) == 0 ? out : QString();
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("nm")); }

    QTemporaryDir m_dir{QStringLiteral("/tmp/kvs-XXXXXX")};
    QString m_client; // the client's network namespace
    bool m_started = false;
    bool m_lookups = false;
};
