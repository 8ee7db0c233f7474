/*
 * Carries out the server list's taps. Refresh posts the ping notification and raises a timed
 * loading flag; when the flag falls, the rows are sorted anew. A row tap first stops a live or
 * starting connection, then logs the choice and updates StoreVM's selection.
 */
#include "screens/ServerListVM.h"

#include "platform/NotificationCenter.h"
#include "state/AnalyticsVM.h"
#include "state/StoreVM.h"
#include "vpn/VpnService.h"

#include <QTimer>

ServerListVM::ServerListVM(QObject* parent)
    : QObject(parent)
    , m_rows(this)
{
}

void ServerListVM::refreshPings()
{
    NotificationCenter::defaultCenter().post(Notifications::serverUpdatePing);
    setUpdatePingAnimation(true);
    // Each tap starts its own timer, but the first one to fire clears the flag. A later timer
    // finds it already off and changes nothing. Using this as context drops the timer if the VM is
    // destroyed.
    QTimer::singleShot(pingAnimationMs, this, [this] { setUpdatePingAnimation(false); });
}

void ServerListVM::selectServer(GroupServerDTO* group)
{
    // Recovers an owning pointer from the QML pointer. It gives null for null input or for a group
    // no shared pointer owns any more; either way nothing happens.
    const GroupServerPtr chosen = group ? group->weak_from_this().lock() : nullptr;
    if (!chosen)
        return;
    stopRunningConnection();
    AnalyticsVM::shared().logEvent(QStringLiteral("click_country"),
                                   {{QStringLiteral("vpn_country"), chosen->countryText()}});
    StoreVM& store = StoreVM::shared();
    store.setIsOptimal(false);
    store.setOptimalServer(nullptr);
    store.setSelectedServer(chosen);
}

void ServerListVM::selectOptimal()
{
    stopRunningConnection();
    const ServerPtr optimal = StoreVM::shared().optimalServer();
    AnalyticsVM::shared().logEvent(QStringLiteral("click_country"),
                                   {{QStringLiteral("vpn_country"), optimal ? optimal->countryText() : QString()},
                                    {QStringLiteral("server_type"), QStringLiteral("optimal_server")}});
    StoreVM::shared().switchToOptimalServer();
}

void ServerListVM::logAppear()
{
    AnalyticsVM::shared().logEvent(QStringLiteral("click_server"));
}

void ServerListVM::stopRunningConnection()
{
    const StoreVM& store = StoreVM::shared();
    // Only a connected or connecting tunnel is logged and disconnected; every other status passes
    // through untouched.
    if (store.status() != StoreVM::Connected && store.status() != StoreVM::Connecting)
        return;
    AnalyticsVM::shared().logEvent(QStringLiteral("stop_vpn"),
                                   {{QStringLiteral("selected_protocol"), TunnelTypes::rawValue(store.tunnel())}});
    VpnService::shared().disconnect();
}

void ServerListVM::setUpdatePingAnimation(bool on)
{
    // The guard keeps repeated taps from emitting again or rebuilding.
    if (m_updatePingAnimation == on)
        return;
    m_updatePingAnimation = on;
    Q_EMIT updatePingAnimationChanged();
    // Rows are re-sorted only when loading ends, so they stay still while probes report.
    if (!on)
        m_rows.rebuild();
}
