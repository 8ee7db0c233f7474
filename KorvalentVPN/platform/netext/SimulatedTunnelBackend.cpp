/*
 * Moves each configuration's tunnel through its statuses on Qt timers. Every start, resume, stop,
 * drop or setStatus bumps that configuration's generation counter. Each step timer carries the
 * generation it was scheduled under and only stores and reports its status if that number is still
 * current, so a newer call silently cancels the older pending steps. Statuses live in m_status and
 * go up through report(). Kill-switch changes go through setBlock, which posts only real changes.
 * Start, stop and resume requests are recorded for tests to read.
 */
#include "platform/netext/SimulatedTunnelBackend.h"

#include "platform/Config.h"

#include <QTimer>

std::optional<VpnError> SimulatedTunnelBackend::startTunnel(const TunnelStartRequest& request)
{
    // Recorded before any refusal, so refused starts show up in startRequests() too.
    m_starts.append(request);
    // A scripted refusal applies to one start only, and it is checked ahead of the StillPass
    // refusal. Moving out of an optional leaves it engaged, so the reset is what clears it.
    if (m_refusal) {
        std::optional<VpnError> error = std::move(m_refusal);
        m_refusal.reset();
        return error;
    }
    // Refused as the real backends refuse it, so that the local demo shows what a user meets.
    if (auto refusal = stillPassRefusal(request); refusal && !m_runsStillPass)
        return refusal;
    const QString& id = request.configurationIdentifier;
    // Keeping the configuration is what lets a later resumeTunnel for it succeed.
    m_kept.insert(id);
    // A start raises the block only when it asks for on-demand while the kill switch is on; any
    // other start lifts it.
    setBlock(request.onDemandEnabled && m_killSwitchOn);
    // For example, if pending steps carry generation 2, these steps carry 3 and the older ones do
    // nothing when they fire.
    const int generation = ++m_generation[id];
    // A zero delay still waits for the event loop, so the caller gets the nullopt return before
    // any status arrives. Under Outcome::hang nothing further is scheduled.
    step(id, generation, 0, VpnStatus::connecting);
    if (m_outcome == Outcome::connect)
        step(id, generation, connectDelayMs, VpnStatus::connected);
    else if (m_outcome == Outcome::fail)
        step(id, generation, connectDelayMs, VpnStatus::disconnected);
    return std::nullopt;
}

std::optional<VpnError> SimulatedTunnelBackend::resumeTunnel(const QString& configurationIdentifier)
{
    m_resumes.append(configurationIdentifier);
    // A configuration that was not kept gets the base class's configurationInvalid error.
    if (!m_kept.contains(configurationIdentifier))
        return TunnelBackend::resumeTunnel(configurationIdentifier);
    // Same sequence as a start, but the block is left as it is.
    const int generation = ++m_generation[configurationIdentifier];
    step(configurationIdentifier, generation, 0, VpnStatus::connecting);
    if (m_outcome == Outcome::connect)
        step(configurationIdentifier, generation, connectDelayMs, VpnStatus::connected);
    else if (m_outcome == Outcome::fail)
        step(configurationIdentifier, generation, connectDelayMs, VpnStatus::disconnected);
    return std::nullopt;
}

void SimulatedTunnelBackend::setKillSwitch(bool on)
{
    m_killSwitchOn = on;
    TunnelBackend::setKillSwitch(on);
}

void SimulatedTunnelBackend::killSwitchTurnedOff()
{
    // Counted for killSwitchOffs(), even when the block was already down.
    ++m_killSwitchOffs;
    setBlock(false);
}

void SimulatedTunnelBackend::setBlock(bool on)
{
    // Only changes are posted, so the repeated lifts done by stops post nothing.
    if (on == m_block)
        return;
    m_block = on;
    reportBlock(on);
}

void SimulatedTunnelBackend::setKept(const QString& configurationIdentifier, bool kept)
{
    if (kept)
        m_kept.insert(configurationIdentifier);
    else
        m_kept.remove(configurationIdentifier);
}

void SimulatedTunnelBackend::stopTunnel(const QString& configurationIdentifier)
{
    m_stops.append(configurationIdentifier);
    // Any stop lifts the block, whichever configuration it names.
    setBlock(false);
    // The bump happens before the early return, so a pending connecting step is cancelled even
    // then.
    const int generation = ++m_generation[configurationIdentifier];
    const VpnStatus now = status(configurationIdentifier);
    if (now == VpnStatus::disconnected || now == VpnStatus::invalid) {
        // A start whose first step is still pending ends here without being reported up.
        return;
    }
    step(configurationIdentifier, generation, 0, VpnStatus::disconnecting);
    step(configurationIdentifier, generation, disconnectDelayMs, VpnStatus::disconnected);
}

VpnStatus SimulatedTunnelBackend::status(const QString& configurationIdentifier) const
{
    // A configuration never seen reads as disconnected.
    return m_status.value(configurationIdentifier, VpnStatus::disconnected);
}

TunnelProviderState SimulatedTunnelBackend::tunnelProviderState(const QString& bundleIdentifier) const
{
    TunnelProviderState state;
    if (m_offersProviders)
        state.offered = TunnelProviderInfo{bundleIdentifier, Config::appVersion(), Config::appVersion()};
    // An installed provider is reported only under its own bundle identifier.
    if (m_installed && m_installed->bundleIdentifier == bundleIdentifier)
        state.installed = m_installed;
    state.needsUserApproval = m_needsApproval;
    return state;
}

void SimulatedTunnelBackend::tunnelProviderActivated(const TunnelProviderInfo& provider)
{
    m_installed = provider;
}

void SimulatedTunnelBackend::setStatus(const QString& configurationIdentifier, VpnStatus status)
{
    // Stored and reported at once, not on a timer. The bump keeps older timed steps from
    // overwriting it.
    ++m_generation[configurationIdentifier];
    m_status.insert(configurationIdentifier, status);
    report(configurationIdentifier, status);
}

void SimulatedTunnelBackend::drop(const QString& configurationIdentifier)
{
    const VpnStatus now = status(configurationIdentifier);
    if (now == VpnStatus::disconnected || now == VpnStatus::invalid)
        return;
    const int generation = ++m_generation[configurationIdentifier];
    step(configurationIdentifier, generation, 0, VpnStatus::disconnected);
}

void SimulatedTunnelBackend::step(const QString& id, int generation, int delayMs, VpnStatus status)
{
    // The timer is tied to this object, so the lambda never runs after the backend is destroyed.
    QTimer::singleShot(delayMs, this, [this, id, generation, status] {
        if (m_generation.value(id) != generation)
            return;
        m_status.insert(id, status);
        report(id, status);
    });
}
