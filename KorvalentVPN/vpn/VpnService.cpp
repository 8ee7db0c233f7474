#include "vpn/VpnService.h"

#include "platform/QmlShared.h"
#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "platform/NotificationCenter.h"
#include "platform/netext/NetextText.h"
#include "platform/netext/TunnelBackend.h"
#include "platform/netext/VpnConnection.h"
#include "state/AnalyticsVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "vpn/ExtensionManager.h"

#include <QTimer>

namespace {
VpnService*& sharedSlot()
{
    static VpnService* service = nullptr;
    return service;
}

StoreVM& store()
{
    return StoreVM::shared();
}

// The signed-in user's e-mail: the login of every tunnel kind.
std::optional<QString> login()
{
    const auto& user = store().user();
    if (!user || !user->email)
        return std::nullopt;
    return *user->email;
}

QString protocolName()
{
    return TunnelTypes::rawValue(store().tunnel());
}

void show(const QString& key)
{
    Toast::shared().show(localized(key));
}

// Removing the configurations waits this long after the disconnect it may have asked for.
constexpr int removeDelayMs = 300;
}

VpnService& VpnService::shared()
{
    VpnService*& slot = sharedSlot();
    if (!slot)
        slot = new VpnService; // lives until the process ends
    return *slot;
}

VpnService* VpnService::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void VpnService::resetSharedForTests()
{
    VpnService*& slot = sharedSlot();
    delete slot;
    slot = nullptr;
    VpnManager::resetSharedForTests();
}

VpnService::VpnService()
    : m_manager(&VpnManager::sharedManager())
{
    NotificationCenter::defaultCenter().observe(Notifications::vpnStatusDidChange, this,
                                                [this](const Notification& n) { handleStatusChange(n); });
    // The saved on-demand rule follows the setting only at the next connection, but the
    // backend holds the setting itself: a block that the kill switch holds on the system goes
    // the moment the user turns it off, and an attempt under way raises none after that.
    QObject::connect(&store(), &StoreVM::killSwitchChanged, this, [] {
        // A backend not made yet takes the setting as on, and has no attempt to hold back.
        if (store().killSwitch() && !TunnelBackend::isShared())
            return;
        TunnelBackend::shared().setKillSwitch(store().killSwitch());
    });
    m_manager->loadFromPreferences([](const std::optional<VpnError>&) {});
    ExtensionManager::shared().activate();
    QPointer<VpnService> self(this);
    TunnelProviderManager::loadAllFromPreferences([self](auto managers, auto error) {
        if (self)
            self->loadTunnelManager(managers, error);
    });
    // A tunnel left up (by an earlier run, or by the system's on-demand rule) is taken over
    // before any notification arrives.
    if (hasConnectedTunnel())
        setStatus(StoreVM::Connected);
}

bool VpnService::hasConnectedTunnel() const
{
    if (m_tunnelManager && m_tunnelManager->connection().status() == VpnStatus::connected)
        return true;
    return m_manager && m_manager->connection().status() == VpnStatus::connected;
}

void VpnService::loadTunnelManager(const QList<std::shared_ptr<TunnelProviderManager>>& managers,
                                   const std::optional<VpnError>& error)
{
    if (error)
        return;
    m_tunnelManager = managers.isEmpty() ? std::make_shared<TunnelProviderManager>() : managers.first();
}

VpnManager* VpnService::currentManager() const
{
    if (store().tunnel() == TunnelType::ikev2)
        return m_manager;
    return m_tunnelManager.get();
}

void VpnService::setStatus(int status)
{
    store().setStatus(status);
}

void VpnService::onMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void VpnService::onMainFor(Attempt attempt, std::function<void()> step)
{
    onMain([this, attempt, step = std::move(step)] {
        if (isCurrent(attempt))
            step();
    });
}

void VpnService::connect()
{
    const int status = store().status();
    if (status == StoreVM::Connected || status == StoreVM::Connecting) {
        AnalyticsVM::shared().logEvent(QStringLiteral("stop_vpn"), {{QStringLiteral("selected_protocol"), protocolName()}});
        disconnect();
        return;
    }
    if (TunnelBackend::shared().blocksTraffic()) {
        if (store().killSwitch()) {
            if (status != StoreVM::Disconnecting)
                resumeBehindBlock();
            return;
        }
        // The kill switch is off, yet a block holds (left by an earlier session, or its lift
        // never reached the system): it goes, and the connection is made as without it, as a
        // start without the kill switch would lift it anyway.
        TunnelBackend::shared().killSwitchTurnedOff();
    }
    if (store().accessToken().isEmpty() || !login()) {
        store().setSelectedTab(Tab::profile);
        return;
    }

    const bool optimal = store().isOptimal();
    const ServerPtr server = optimal ? store().optimalServer() : nullptr;
    const GroupServerPtr group = optimal ? nullptr : store().selectedServer();
    if (!server && !group) {
        show(QStringLiteral("choose.server"));
        NotificationCenter::defaultCenter().post(Notifications::showServerList);
        return;
    }
    const std::optional<QString> country = server ? server->country : group->country;
    if (!country) {
        ConsoleLog::print(QStringLiteral("SERVER_COUNTRY_NOT_FOUND"));
        show(QStringLiteral("vpn.server.not.found"));
        return;
    }
    if (status != StoreVM::Disconnected && status != StoreVM::Invalid && status != StoreVM::Reasserting)
        return;

    // A fresh attempt: nothing an earlier resume behind the block left is brought back for it.
    forgetResume();
    const Attempt attempt = ++m_attempt;
    store().userAttemptPending = true;
    setStatus(StoreVM::Connecting);
    AnalyticsVM::shared().logEvent(QStringLiteral("start_vpn"), {{QStringLiteral("vpn_country"), *country},
                                                                 {QStringLiteral("selected_protocol"), protocolName()}});

    if (group) {
        QPointer<VpnService> self(this);
        ApiService::shared().getServerForConnect(
            *country, group->type() == GroupServerDTO::ServerType::free,
            [self, attempt](ServerPtr found) {
                if (self)
                    self->onMainFor(attempt, [self, found, attempt] { self->handleServerForConnect(found, attempt); });
            },
            [self, attempt](int) {
                if (self)
                    self->onMainFor(attempt, [self] { self->serverForConnectFailed(); });
            });
        return;
    }

    // The optimal road has its server already; from here both roads go the same way, so that
    // OpenVPN takes that server's OpenVPN profile here too.
    handleServerForConnect(server, attempt);
}

void VpnService::resumeBehindBlock()
{
    // The tunnel of the current kind first, then the other: the block may be that one's. The
    // other is also tried, once, when the current one ends before it is up (handleStatusChange).
    VpnManager* current = currentManager();
    VpnManager* other = current == m_manager.data() ? static_cast<VpnManager*>(m_tunnelManager.get()) : m_manager.data();
    forgetResume();
    std::optional<VpnError> error = VpnError{VpnError::Code::configurationInvalid, QString()};
    for (VpnManager* m : {current, other}) {
        if (!m || !error)
            continue;
        error = m->connection().resumeVPNTunnel();
        if (error && !error->localizedDescription.isEmpty())
            ConsoleLog::print(QStringLiteral("Tunnel not brought back behind the kill switch: ") + error->localizedDescription);
        if (!error) {
            m_resumed = m;
            m_resumeNext = m == current ? other : nullptr;
        }
    }
    if (error) {
        Toast::shared().show(localizedOr(
            QStringLiteral("vpn.killswitch.blocks"),
            QStringLiteral("The kill switch blocks all traffic outside the VPN, so the service cannot be reached to "
                           "connect. Lift the block (tray menu or home screen) or turn the kill switch off, then "
                           "connect again.")));
        setStatus(StoreVM::Disconnected);
        return;
    }
    ++m_attempt;
    setStatus(StoreVM::Connecting);
}

bool VpnService::resumeOtherKind(VpnStatus status)
{
    if (status == VpnStatus::connected) {
        // Up: nothing to fall back on any more. The tunnel stays named, for Disconnect.
        m_resumeNext = nullptr;
        return false;
    }
    if (status != VpnStatus::disconnected && status != VpnStatus::invalid)
        return false;
    // Its end is final for this resume: the other kind is tried once, only if this one never
    // came up and the block still holds (lifted meanwhile, the next press connects afresh).
    VpnManager* next = m_resumeNext;
    forgetResume();
    if (!next || !TunnelBackend::shared().blocksTraffic() || next->connection().resumeVPNTunnel())
        return false;
    ConsoleLog::print(QStringLiteral("Tunnel brought back behind the kill switch did not come up: the other kind is tried"));
    m_resumed = next;
    return true;
}

void VpnService::forgetResume()
{
    m_resumed = nullptr;
    m_resumeNext = nullptr;
}

void VpnService::serverForConnectFailed()
{
    setStatus(StoreVM::Disconnected);
    show(QStringLiteral("vpn.server.not.found"));
    ConsoleLog::print(QStringLiteral("FAILED_GET_SERVER_FOR_CONNECT"));
}

void VpnService::handleServerForConnect(const ServerPtr& server, Attempt attempt)
{
    if (!server) {
        serverForConnectFailed();
        return;
    }
    store().lastServerId = server->id.value_or(QString());
    ConsoleLog::print(QStringLiteral("CONNECT TO: ") + server->address.value_or(QStringLiteral("nil")));

    const std::optional<QString> user = login();
    if (!user) {
        setStatus(StoreVM::Disconnected);
        return;
    }
    if (store().tunnel() == TunnelType::openvpn) {
        if (!server->openVpnProfile) {
            setStatus(StoreVM::Disconnected);
            return;
        }
        QPointer<VpnService> self(this);
        const OptionsCompletion completion = [self, server, attempt](std::optional<QVariantMap> options) {
            if (self)
                self->onMainFor(attempt, [self, options, server, attempt] { self->applyOpenVpnOptions(options, server, attempt); });
        };
        const QString name = *user;
        ApiService::shared().getOpenVpnProfile(
            *server->openVpnProfile,
            [self, name, completion, attempt](QString profile) {
                if (self)
                    self->onMainFor(attempt, [name, profile, completion] { makeOpenVpnOptions(name, profile, completion); });
            },
            [self, completion, attempt](int) {
                if (self)
                    self->onMainFor(attempt, [self, completion] { self->openVpnProfileFailed(completion); });
            });
        return;
    }

    const std::optional<QVariantMap> options = makeConfiguration(*server, *user);
    if (!options) {
        setStatus(StoreVM::Disconnected);
        return;
    }
    dispatchProtocol(*options, attempt);
}

void VpnService::openVpnProfileFailed(const OptionsCompletion& completion)
{
    show(QStringLiteral("vpn.server.not.found"));
    ConsoleLog::print(QStringLiteral("FAILDE_GET_OVPN_CONFIG"));
    completion(std::nullopt);
}

void VpnService::applyOpenVpnOptions(const std::optional<QVariantMap>& options, const ServerPtr&, Attempt attempt)
{
    if (!options) {
        ConsoleLog::print(QStringLiteral("CONFIGURATINO_FAILED"));
        setStatus(StoreVM::Disconnected);
        return;
    }
    dispatchProtocol(*options, attempt);
}

void VpnService::dispatchProtocol(const QVariantMap& options, Attempt attempt)
{
    QPointer<VpnService> self(this);
    if (store().tunnel() == TunnelType::ikev2) {
        if (!m_manager)
            return;
        m_manager->loadFromPreferences([self, options, attempt](const std::optional<VpnError>& error) {
            if (self && self->isCurrent(attempt))
                self->configureIKEv2(error, options, attempt);
        });
        return;
    }
    // Without a packet-tunnel configuration the attempt waits for the connect time-out.
    if (!m_tunnelManager)
        return;
    m_tunnelManager->loadFromPreferences([self, options, attempt](const std::optional<VpnError>& error) {
        if (self && self->isCurrent(attempt))
            self->configureTunnelProvider(error, options, attempt);
    });
}

void VpnService::disconnect()
{
    ++m_attempt; // whatever the attempt under way still had pending is dropped
    store().userAttemptPending = false;
    // A tunnel brought back behind the block may be of the other kind.
    if (m_resumed && m_resumed != currentManager())
        m_resumed->connection().stopVPNTunnel();
    forgetResume();
    VpnManager* m = currentManager();
    if (!m)
        return;
    m->setEnabled(false);
    m->connection().stopVPNTunnel();
    setOnDemand(false);
    // An attempt stopped before its tunnel reported anything leaves no notification to
    // come: it ends here rather than at the connect time-out.
    const VpnStatus tunnel = m->connection().status();
    if (store().status() == StoreVM::Connecting && (tunnel == VpnStatus::disconnected || tunnel == VpnStatus::invalid))
        setStatus(StoreVM::Disconnected);
}

void VpnService::setOnDemand(bool on)
{
    VpnManager* m = currentManager();
    if (!m)
        return;
    m->setOnDemandEnabled(on);
    m->setEnabled(on);
    m->saveToPreferences();
}

void VpnService::handleStatusChange(const Notification& notification)
{
    const auto* connection = qobject_cast<const VpnConnection*>(notification.object.data());
    if (!connection)
        return;
    if (m_resumed && connection->manager() == m_resumed && resumeOtherKind(connection->status()))
        return; // still coming up, by the other kind
    QString printed;
    int status = StoreVM::Disconnected;
    switch (connection->status()) {
    case VpnStatus::disconnected:
        printed = QStringLiteral("disconnected");
        break;
    case VpnStatus::connecting:
        printed = QStringLiteral("connecting");
        status = StoreVM::Connecting;
        break;
    case VpnStatus::connected:
        printed = QStringLiteral("connected");
        status = StoreVM::Connected;
        break;
    case VpnStatus::disconnecting:
        printed = QStringLiteral("disconnecting");
        status = StoreVM::Disconnecting;
        break;
    case VpnStatus::reasserting:
        // The tunnel is up and finding its way again after a network change: on the screen
        // (and for the power button, which then stops it) it is coming up, not down.
        printed = QStringLiteral("default");
        status = StoreVM::Connecting;
        break;
    case VpnStatus::invalid:
        printed = QStringLiteral("default");
        break;
    }
    ConsoleLog::print(printed);
    setStatus(status);
}

void VpnService::removeConfiguration()
{
    if (store().status() == StoreVM::Connected)
        disconnect();
    QTimer::singleShot(removeDelayMs, this, [this] { removeFromPreferences(); });
}

void VpnService::removeFromPreferences()
{
    if (m_manager && m_manager->protocolConfiguration())
        m_manager->removeFromPreferences();
    if (m_tunnelManager && m_tunnelManager->protocolConfiguration())
        m_tunnelManager->removeFromPreferences();
    show(QStringLiteral("vpn.configuration.success"));
}
