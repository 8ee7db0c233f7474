#include "state/StoreVM.h"

#include "platform/NotificationCenter.h"
#include "screens/DataUsageVM.h"
#include "state/Localization.h"
#include "state/Toast.h"
#include "vpn/VpnService.h"

// The connection status effects and the connect time-out counter.

namespace {
// The counter ticks once a second and gives up on a connection still coming up at its
// twelfth tick: it ends a user's attempt that never connected, and leaves a tunnel that
// reconnects by itself alone.
constexpr int tickMs = 1000;
constexpr qint64 givingUpTick = 12;
}

void StoreVM::statusDidChange()
{
    const bool busy = m_status == Connecting || m_status == Disconnecting;
    NotificationCenter::defaultCenter().post(Notifications::handleUpdateVPNStatus,
                                             {{QStringLiteral("isConnecting"), busy}});

    if (m_status == Connecting) {
        // A new timer restarts the 1 s period; the count goes on from where it was.
        auto* timer = new QTimer(this);
        timer->setInterval(tickMs);
        QObject::connect(timer, &QTimer::timeout, this, &StoreVM::connectionTimeout);
        setTimer(timer);
        timer->start();
    } else if (m_status == Disconnected) {
        setTimer(nullptr);
        setSeconds(0);
    } else if (m_status == Connected) {
        userAttemptPending = false;
    }

    // A tunnel that reasserts (shown as connecting) or disconnects stays in its usage session;
    // only a tunnel that is down ends it.
    if (m_status == Connected)
        DataUsageVM::shared().start();
    else
        DataUsageVM::shared().stop(lastServerId, m_status == Disconnected || m_status == Invalid);
}

void StoreVM::connectionTimeout()
{
    setSeconds(m_seconds + 1);
    if (m_seconds == givingUpTick && m_status == Connecting && userAttemptPending) {
        userAttemptPending = false;
        VpnService::shared().disconnect();
        // The disconnect has already ended an attempt whose tunnel never reported anything.
        if (m_status != Disconnected)
            setStatus(Disconnected);
        Toast::shared().show(localized(QStringLiteral("vpn.server.not.found")));
        setTimer(nullptr);
        setSeconds(0);
    } else if (m_status == Connected || m_seconds == givingUpTick) {
        setTimer(nullptr);
        setSeconds(0);
    }
}
