#pragma once

#include "platform/netext/TunnelBackend.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

// A backend that moves tunnels through their statuses on timers, for tests and the local
// demo: a start reports connecting at once (on the next turn of the event loop) and
// connected after `connectDelayMs`; a stop reports disconnecting, then disconnected after
// `disconnectDelayMs`. Tests can script failures and drops, and read what was asked of it.
// It runs every tunnel provider; no traffic is carried. A StillPass start is refused as the
// real backends refuse it (stillPassRefusal), unless a test of what the app hands a StillPass
// tunnel lets it through.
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
    void setKillSwitch(bool on) override;
    void killSwitchTurnedOff() override;
    bool blocksTraffic() const override { return m_block; }
    std::optional<VpnError> resumeTunnel(const QString& configurationIdentifier) override;

    // What the next starts do.
    void setOutcome(Outcome outcome) { m_outcome = outcome; }
    // Whether StillPass starts go through like any other instead of being refused.
    void setRunsStillPass(bool on) { m_runsStillPass = on; }
    // The next start is refused with this error.
    void refuseNextStart(VpnError error) { m_refusal = std::move(error); }
    // Puts a configuration's tunnel in a status at once, reported to its connections (a
    // tunnel left up by an earlier run, a link that starts reasserting).
    void setStatus(const QString& configurationIdentifier, VpnStatus status);
    // A tunnel that is up goes down without being asked.
    void drop(const QString& configurationIdentifier);
    // The kill switch's block, as the system would keep it: raised by a start with the kill
    // switch on while the setting is on, lifted by a stop, a start without it, a lift and
    // turning the setting off. A test puts one in place as an earlier session would have left it.
    void setBlock(bool on);
    // The user's kill-switch setting as last told (setKillSwitch); on until told.
    bool killSwitch() const { return m_killSwitchOn; }
    // Whether the backend kept a configuration's last start, so that it can be resumed; a start
    // keeps it, a test can say so for a start of an earlier session.
    void setKept(const QString& configurationIdentifier, bool kept);

    // Tunnel providers: whether any is offered, one left installed from before, approval.
    void setOffersProviders(bool on) { m_offersProviders = on; }
    void setInstalledProvider(std::optional<TunnelProviderInfo> provider) { m_installed = std::move(provider); }
    void setProviderNeedsApproval(bool on) { m_needsApproval = on; }

    const QList<TunnelStartRequest>& startRequests() const { return m_starts; }
    const QStringList& stopRequests() const { return m_stops; }
    // The times the block was asked to go: a lift, or the setting turned off.
    int killSwitchOffs() const { return m_killSwitchOffs; }
    const QStringList& resumeRequests() const { return m_resumes; }

private:
    void step(const QString& id, int generation, int delayMs, VpnStatus status);

    Outcome m_outcome = Outcome::connect;
    std::optional<VpnError> m_refusal;
    bool m_runsStillPass = false;
    QHash<QString, VpnStatus> m_status;
    QHash<QString, int> m_generation; // a start or stop makes the pending steps of before stale
    QList<TunnelStartRequest> m_starts;
    QStringList m_stops;
    int m_killSwitchOffs = 0;
    bool m_block = false;
    bool m_killSwitchOn = true;
    QSet<QString> m_kept;
    QStringList m_resumes;
    bool m_offersProviders = true;
    std::optional<TunnelProviderInfo> m_installed;
    bool m_needsApproval = false;
};
