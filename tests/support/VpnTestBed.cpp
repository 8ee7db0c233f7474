/*
 * Sets up the shared application state that the VPN tests run against. The constructor subscribes
 * to the toast, notification and analytics singletons and appends what they send to lists a test
 * can inspect. It also points DataUsageService at the test bed's sysfs folder with one link, en0.
 * reset must run before each case: it settles leftovers, gives the case a new preferences folder
 * and a simulated tunnel backend, and re-arms the test API server. The remaining helpers sign in
 * and fill StoreVM with a chosen country or optimal server.
 */
#include "support/VpnTestBed.h"

#include "platform/NotificationCenter.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "platform/netext/VpnPreferences.h"
#include "screens/DataUsageVM.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "vpn/DataUsageService.h"
#include "vpn/VpnService.h"

#include <QJsonDocument>
#include <QTest>

#include <sys/socket.h>

VpnTestBed::VpnTestBed()
{
    // The test bed is the context object, so these connections end when it is destroyed.
    QObject::connect(&Toast::shared(), &Toast::message, this, [this](const QString& text) { toasts << text; });
    QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
                     [this](const Notification& n) { posted << n.name; });
    QObject::connect(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged, this,
                     [this](const QString& name, const QVariant& parameters) {
                         events.append({name, parameters.toMap()});
                     });
    // The sysfs root is set before the link counters are installed under it.
    DataUsageService::setSysfsRoot(m_sysfs.root());
    links.add({"en0", AF_PACKET, 0, 1000, 500});
    links.install();
}

VpnTestBed::~VpnTestBed()
{
    // The shared service is reset first, then the shared backend is released.
    VpnService::resetSharedForTests();
    TunnelBackend::setShared(nullptr);
}

bool VpnTestBed::reset()
{
    // A data-usage refresh left running by the last test stops without a report.
    links.setCounters("en0", 0, 0);
    DataUsageVM::shared().stop(QString());
    // The counters are restored to their starting values, so every case begins from the same en0
    // numbers.
    links.setCounters("en0", 1000, 500);

    VpnService::resetSharedForTests();
    // Each case gets its own folder, e.g. vpn-1 then vpn-2, so configurations saved by an earlier
    // case are never loaded.
    ++m_case;
    VpnPreferences::setDirectory(preferencesDir());
    useBackend(QStringLiteral("simulated"));
    // Short-circuits: if the API cannot be reset or primed, the method returns false without
    // installing replies or clearing the logs.
    if (!api.reset() || !api.primeBaseAddress())
        return false;
    api.server.setReply("PATCH", "/api/v1/user/fetch-data", {200, "true"});
    // The OpenVPN profile of the test server: OpenVPN is a fresh profile's tunnel kind.
    api.server.setReply("GET", "/openvpn-profile/de1", {200, "client\nremote de1 1194\n", {{"Content-Type", "text/plain"}}});
    toasts.clear();
    posted.clear();
    events.clear();
    return true;
}

void VpnTestBed::useBackend(const QString& setting)
{
    std::unique_ptr<TunnelBackend> made = TunnelBackend::create(setting);
    // Null when the setting creates a backend of another kind. When set, it does not own the
    // object; setShared holds it.
    backend = dynamic_cast<SimulatedTunnelBackend*>(made.get());
    if (backend) {
        // Short delays keep the simulated connect and disconnect asynchronous without slowing the
        // tests much.
        backend->connectDelayMs = 50;
        backend->disconnectDelayMs = 50;
        // The tests follow the StillPass road through to its tunnel; one that wants Linux's
        // answer to it turns this off.
        backend->setRunsStillPass(true);
    }
    TunnelBackend::setShared(std::move(made));
}

QString VpnTestBed::preferencesDir() const
{
    return m_dir.filePath(QStringLiteral("vpn-%1").arg(m_case));
}

void VpnTestBed::signIn()
{
    api.signedIn(QStringLiteral("token-1"));
    UserDTO user;
    user.id = QStringLiteral("u1");
    user.email = email;
    StoreVM::shared().setUser(user);
}

QJsonObject VpnTestBed::serverJson()
{
    return QJsonObject{
        {"id", "s1"},
        {"address", "10.1.2.3"},
        {"domain", "de1.example.test"},
        {"country", "Germany"},
        {"countryCode", "DE"},
        {"stillPassv6PublicKey", "public-key"},
        {"stillPassv6Port", 51820},
        {"stillPassv6ObfsUid", "obfs-uid"},
        {"stillPassv6ObfsPubKey", "obfs-public-key"},
        {"stillPassObfsUid", "old-uid"},
        {"stillPassObfsPub", "old-pub"},
        {"openVpnProfile", "de1"},
    };
}

GroupServerPtr VpnTestBed::chooseCountry(bool free)
{
    // The group's ping address is loopback, so pinging it needs no outside network.
    GroupServerPtr group = GroupServerDTO::fromJson(
        QJsonObject{{"country", "Germany"}, {"countryCode", "DE"}, {"pingAddress", "127.0.0.1"}});
    group->setType(free ? GroupServerDTO::ServerType::free : GroupServerDTO::ServerType::premium);
    // Clears the optimal flag that chooseOptimal sets, so the selected country applies.
    StoreVM::shared().setIsOptimal(false);
    StoreVM::shared().setSelectedServer(group);
    return group;
}

void VpnTestBed::serveServer(const QJsonObject& server, int delayMs)
{
    // Keeps the Reply's default Content-Type of application/json. A positive delay lets a test
    // catch the connect while the server fetch is still in flight.
    TestHttpServer::Reply reply{200, QJsonDocument(server).toJson()};
    reply.delayMs = delayMs;
    api.server.setReply("GET", "/api/v2/server/server-for-connect", reply);
}

ServerPtr VpnTestBed::chooseOptimal(const QJsonObject& server)
{
    ServerPtr chosen = ServerDTO::fromJson(server);
    StoreVM::shared().setIsOptimal(true);
    StoreVM::shared().setOptimalServer(chosen);
    return chosen;
}

VpnService& VpnTestBed::readyService()
{
    VpnService& service = VpnService::shared();
    // Only warns on timeout, so the caller still gets the service and must cope with a null
    // tunnelManager.
    if (!QTest::qWaitFor([&] { return service.tunnelManager() != nullptr; }, 5000))
        qWarning("the packet-tunnel configuration never loaded");
    return service;
}

QStringList VpnTestBed::eventNames() const
{
    QStringList names;
    // The names only, in the order the events were logged, with their parameters dropped.
    for (const auto& e : events)
        names << e.first;
    return names;
}
