#pragma once

#include "platform/netext/TunnelBackend.h"

#include <QHash>
#include <QList>
#include <QObject>

// A backend that moves tunnels through their statuses on timers, for tests and the local
// demo: a start reports connecting at once (on the next turn of the event loop) and
// connected after `connectDelayMs`; a stop reports disconnecting, then disconnected after
// `disconnectDelayMs`. Tests can script failures and drops, and read what was asked of it.
// It runs every tunnel provider; no traffic is carried.
class SimulatedTunnelBackend : public QObject, public TunnelBackend
{
    Q_OBJECT
public:
    enum class Outcome {
        connect, // connecting, then connected
        fail,    // connecting, then disconnected
        hang,    // connecting for ever (until stopped)
    };

    int connectDelayMs = 1500;
    int disconnectDelayMs = 300;

    QString name() const override { return QStringLiteral("simulated"); }
    std::optional<VpnError> startTunnel(const TunnelStartRequest& request) override;
    void stopTunnel(const QString& configurationIdentifier) override;
    VpnStatus status(const QString& configurationIdentifier) const override;
    TunnelProviderState tunnelProviderState(const QString& bundleIdentifier) const override;
    void tunnelProviderActivated(const TunnelProviderInfo& provider) override;
    void killSwitchTurnedOff() override { ++m_killSwitchOffs; }

    // What the next starts do.
    void setOutcome(Outcome outcome) { m_outcome = outcome; }
    // The next start is refused with this error.
    void refuseNextStart(VpnError error) { m_refusal = std::move(error); }
    // Puts a configuration's tunnel in a status at once, reported to its connections (a
    // tunnel left up by an earlier run, a link that starts reasserting).
    void setStatus(const QString& configurationIdentifier, VpnStatus status);
    // A tunnel that is up goes down without being asked.
    void drop(const QString& configurationIdentifier);

    // Tunnel providers: whether any is offered, one left installed from before, approval.
    void setOffersProviders(bool on) { m_offersProviders = on; }
    void setInstalledProvider(std::optional<TunnelProviderInfo> provider) { m_installed = std::move(provider); }
    void setProviderNeedsApproval(bool on) { m_needsApproval = on; }

    const QList<TunnelStartRequest>& startRequests() const { return m_starts; }
    const QStringList& stopRequests() const { return m_stops; }
    int killSwitchOffs() const { return m_killSwitchOffs; }

private:
    void step(const QString& id, int generation, int delayMs, VpnStatus status);

    Outcome m_outcome = Outcome::connect;
    std::optional<VpnError> m_refusal;
    QHash<QString, VpnStatus> m_status;
    QHash<QString, int> m_generation; // a start or stop makes the pending steps of before stale
    QList<TunnelStartRequest> m_starts;
    QStringList m_stops;
    int m_killSwitchOffs = 0;
    bool m_offersProviders = true;
    std::optional<TunnelProviderInfo> m_installed;
    bool m_needsApproval = false;
};
