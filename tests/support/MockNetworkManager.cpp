/*
 * Gives a test its own D-Bus system bus with a fake NetworkManager on it. startBus writes a
 * permissive bus configuration, runs dbus-daemon on a socket in m_dir, points
 * DBUS_SYSTEM_BUS_ADDRESS at that bus and opens a GDBus connection to it. startNetworkManager then
 * runs python-dbusmock with the NetworkManager template on the bus and waits for the service's
 * name, and call sends method calls to it. startBus must succeed before the others, which use
 * m_connection. Teardown stops the fake, closes the connection, then stops the bus.
 */
#include <gio/gio.h>

#include "support/MockNetworkManager.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
// Debian's interpreter: a python3 earlier on PATH may not see Debian's modules.
const QString python = QStringLiteral("/usr/bin/python3");

QString templatePath()
{
    return QStringLiteral(KORVALENT_TEST_SUPPORT_DIR "/nm/networkmanager_vpn.py");
}
}

MockNetworkManager::MockNetworkManager()
{
    // Should the test die, the bus and the fake go with it.
    const auto dieWithParent = [] { prctl(PR_SET_PDEATHSIG, SIGTERM); };
    // Both children get the same modifier, which runs in the child before exec.
    m_bus.setChildProcessModifier(dieWithParent);
    m_mock.setChildProcessModifier(dieWithParent);
}

MockNetworkManager::~MockNetworkManager()
{
    // The fake is stopped before the bus it is connected to.
    stopNetworkManager();
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(3000))
            m_bus.kill();
        m_bus.waitForFinished(1000);
    }
}

QString MockNetworkManager::unavailableReason()
{
    QProcess probe;
    // Checks that the module imports under the same interpreter that later runs it.
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-dbusmock is not installed");
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--version")});
    // A missing binary fails to start, so the wait returns false.
    if (!daemon.waitForFinished(5000) || daemon.exitCode() != 0)
        return QStringLiteral("dbus-daemon is not installed");
    // Empty means both are present.
    return {};
}

QString MockNetworkManager::busAddress() const
{
    // The socket lies in m_dir, so each instance has its own bus.
    return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus.sock"));
}

bool MockNetworkManager::startBus(QString* error)
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // Any user may own any name and send to anyone, so the fake can take NetworkManager's name on
    // this bus.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)")
                   .arg(busAddress())
                   .toUtf8());
    file.close();
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1")});
    // Waits for a line or for the daemon to exit, and counts an exited daemon as a failure even if
    // it printed a line.
    if (!m_bus.waitForStarted(5000) || !QTest::qWaitFor([&] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 5000)
        || m_bus.state() == QProcess::NotRunning) {
        *error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // Set in this process so code under test that opens the system bus reaches this bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress().toUtf8());
    GError* gerror = nullptr;
    m_connection = g_dbus_connection_new_for_address_sync(
        busAddress().toUtf8().constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &gerror);
    if (!m_connection) {
        *error = QString::fromUtf8(gerror->message);
        g_error_free(gerror);
        return false;
    }
    return true;
}

bool MockNetworkManager::nameHasOwner()
{
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.NetworkManager"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool MockNetworkManager::startNetworkManager(QString* error)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The fake's system bus is the test bus too.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress());
    m_mock.setProcessEnvironment(env);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // dbusmock's stdout is discarded; its stderr is forwarded.
    m_mock.setStandardOutputFile(QProcess::nullDevice());
    m_mock.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                          QStringLiteral("--template"), templatePath()});
    // The name appears once the template has loaded; a loaded machine may take a while.
    if (!m_mock.waitForStarted(5000) || !QTest::qWaitFor([&] { return nameHasOwner() || m_mock.state() == QProcess::NotRunning; }, 20000)
        || !nameHasOwner()) {
        *error = QStringLiteral("the fake NetworkManager did not come up");
        return false;
    }
    return true;
}

void MockNetworkManager::stopNetworkManager()
{
    if (m_mock.state() == QProcess::NotRunning)
        return;
    m_mock.terminate();
    // Gives it 5 s to exit after terminate, then kills it.
    if (!m_mock.waitForFinished(5000))
        m_mock.kill();
    m_mock.waitForFinished(1000);
}

GVariant* MockNetworkManager::call(const char* interface, const char* method, GVariant* args, QString* error,
                                   const char* path)
{
    GError* gerror = nullptr;
    // Synchronous, with a 5 s timeout; GDBus consumes a floating args variant, and the reply type
    // is not checked.
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.NetworkManager", path, interface,
                                                  method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerror);
    // Returns null on failure, and error may be null here. A non-null reply belongs to the caller,
    // who must unref it.
    if (!reply) {
        if (error)
            *error = QString::fromUtf8(gerror->message);
        g_error_free(gerror);
    }
    return reply;
}
