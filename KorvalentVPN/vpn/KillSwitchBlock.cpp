#include "vpn/KillSwitchBlock.h"

#include "platform/NotificationCenter.h"
#include "platform/QmlShared.h"
#include "platform/netext/TunnelBackend.h"
#include "state/StoreVM.h"

namespace {
// Statuses between a tunnel that is up and one that is down.
bool inBetween(int status)
{
    return status == StoreVM::Connecting || status == StoreVM::Reasserting || status == StoreVM::Disconnecting;
}
}

KillSwitchBlock& KillSwitchBlock::shared()
{
    static KillSwitchBlock* block = new KillSwitchBlock; // lives until the process ends
    return *block;
}

KillSwitchBlock* KillSwitchBlock::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

KillSwitchBlock::KillSwitchBlock()
{
    m_outage.setSingleShot(true);
    m_outage.setInterval(outageDelayMs);
    connect(&m_outage, &QTimer::timeout, this, [this] {
        m_outageSeen = blocking() && inBetween(StoreVM::shared().status());
        Q_EMIT changed();
    });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.observe(TunnelBackend::blockDidChange, this, [this](const Notification&) { update(); });
    // Every write of the status posts this (StoreVM::statusDidChange), whichever StoreVM holds
    // it (tests make a fresh one for each case).
    center.observe(Notifications::handleUpdateVPNStatus, this, [this](const Notification&) { update(); });
}

void KillSwitchBlock::update()
{
    if (blocking() && inBetween(StoreVM::shared().status())) {
        // One outage from the first such moment to the tunnel being up or down, whatever steps
        // it goes through between (connecting, then reasserting).
        if (!m_outageSeen && !m_outage.isActive())
            m_outage.start();
    } else {
        m_outage.stop();
        m_outageSeen = false;
    }
    Q_EMIT changed();
}

bool KillSwitchBlock::blocking() const
{
    // The backend is not made for this: one that is not in use has reported no block.
    return TunnelBackend::isShared() && TunnelBackend::shared().blocksTraffic();
}

bool KillSwitchBlock::holding() const
{
    if (!blocking())
        return false;
    const int status = StoreVM::shared().status();
    if (status == StoreVM::Connected)
        return false;
    // Down (never started in this run, failed, dropped): nothing will come through until the
    // user connects or lifts the block.
    return !inBetween(status) || m_outageSeen;
}

void KillSwitchBlock::lift()
{
    TunnelBackend::shared().killSwitchTurnedOff();
}
