#pragma once

#include "platform/netext/SimulatedTunnelBackend.h"
#include "state/ServerRecords.h"
#include "support/ApiTestBed.h"
#include "support/FakeInterfaceList.h"
#include "support/FakeSysfs.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class VpnService;

// The VPN controller over the simulated tunnel backend, the REST client pointed at a local
// server (ApiTestBed), saved configurations in a temporary folder and an interface list of
// one Wi-Fi link whose counters the test sets.
//
// reset() (each test's init()) gives a fresh state object, REST client with a known base
// address (serving the test server's OpenVPN profile), backend (short delays), preferences
// folder and controller (not yet created), and clears what was recorded: toasts,
// notification names, analytics events, printed lines.
class VpnTestBed : public QObject
{
    Q_OBJECT
public:
    VpnTestBed();
    ~VpnTestBed() override;

    ApiTestBed api;
    SimulatedTunnelBackend* backend = nullptr;
    FakeInterfaceList links;

    QStringList toasts;
    QStringList posted;
    QList<QPair<QString, QVariantMap>> events;

    static inline const QString email = QStringLiteral("user@example.test");

    bool reset();
    // The current backend replaced by the one of that setting ("" gives no VPN service).
    void useBackend(const QString& setting);

    // Signed in as `email` with a stored token and a cached user.
    void signIn();
    // A server with every field a tunnel kind needs (address 10.1.2.3, domain
    // de1.example.test, id s1, profile "de1").
    static QJsonObject serverJson();
    // The country road: a chosen country group (Germany), whose server the service names.
    GroupServerPtr chooseCountry(bool free = false);
    void serveServer(const QJsonObject& server, int delayMs = 0);
    // The optimal road: the optimal server chosen.
    ServerPtr chooseOptimal(const QJsonObject& server = serverJson());

    // The controller with its packet-tunnel configuration loaded.
    VpnService& readyService();

    QString preferencesDir() const;
    QStringList printedLines() const { return api.lines; }
    // The names of the analytics events logged so far.
    QStringList eventNames() const;

private:
    QTemporaryDir m_dir;
    FakeSysfs m_sysfs;
    int m_case = 0;
};
