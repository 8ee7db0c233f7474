#include "vpn/KillSwitchBlock.h"

#include "platform/NotificationCenter.h"
#include "platform/QmlShared.h"
#include "platform/netext/TunnelBackend.h"
#include "state/StoreVM.h"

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
    NotificationCenter::defaultCenter().observe(TunnelBackend::blockDidChange, this,
                                                [this](const Notification&) { Q_EMIT changed(); });
    connect(&StoreVM::shared(), &StoreVM::statusChanged, this, &KillSwitchBlock::changed);
}

bool KillSwitchBlock::blocking() const
{
    // The backend is not made for this: one that is not in use has reported no block.
    return TunnelBackend::isShared() && TunnelBackend::shared().blocksTraffic();
}

bool KillSwitchBlock::holding() const
{
    return blocking() && StoreVM::shared().status() != StoreVM::Connected;
}

void KillSwitchBlock::lift()
{
    TunnelBackend::shared().killSwitchTurnedOff();
}
