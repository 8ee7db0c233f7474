#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

typedef struct _GVariant GVariant;
typedef struct _GDBusConnection GDBusConnection;

// A private "system" D-Bus bus with dbusmock's NetworkManager (extended with VPN connections
// and secret agents, support/nm/networkmanager_vpn.py) on it. The bus is started by
// startBus, which points DBUS_SYSTEM_BUS_ADDRESS at it for the rest of the process; the fake
// NetworkManager can be started and stopped on it any number of times. Everything it started
// is stopped by its pid when the object goes.
class MockNetworkManager
{
public:
    MockNetworkManager();
    ~MockNetworkManager();

    // Empty when the tests can run here; otherwise why not (for QSKIP).
    static QString unavailableReason();

    bool startBus(QString* error);
    bool startNetworkManager(QString* error);
    void stopNetworkManager();
    bool isNetworkManagerRunning() const { return m_mock.state() == QProcess::Running; }

    // Calls a method of the fake on the manager object (or `path`); null with `error` set on
    // failure. The caller owns the reply. `args` is consumed when floating.
    GVariant* call(const char* interface, const char* method, GVariant* args, QString* error = nullptr,
                   const char* path = "/org/freedesktop/NetworkManager");
    GVariant* callMock(const char* method, GVariant* args, QString* error = nullptr)
    {
        return call("org.freedesktop.DBus.Mock", method, args, error);
    }

    QString busAddress() const;

private:
    bool nameHasOwner();

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_mock;
    GDBusConnection* m_connection = nullptr;
};
