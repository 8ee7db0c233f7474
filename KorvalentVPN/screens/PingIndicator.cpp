/*
 * Maps a latency to dots and keeps the ping that one indicator shows. The record is held weakly,
 * as a group or a server, and the group is preferred when both are set. Setting a record shows its
 * stored ping. While following, the indicator stays connected to the record's pingChanged. The
 * server-list notification starts one probe, whose result is shown only if the record is still the
 * same. setShown emits only on a real change.
 */
#include "screens/PingIndicator.h"

#include "ping/LatencyProbes.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

namespace {
// The desktop's standard colours in the dark appearance the interface uses.
const QColor green(0x30, 0xd1, 0x58);
const QColor orange(0xff, 0x9f, 0x0a);
const QColor red(0xff, 0x45, 0x3a);

bool within(double value, double low, double high)
{
    return value >= low && value <= high; // false for NaN
}
}

PingDots pingDots(double pingValue, bool noAnswer)
{
    // No answer overrides any value.
    if (noAnswer)
        return {1, Qt::transparent};
    if (within(pingValue, 0, 1))
        return {5, Qt::transparent};
    // For example, 45 gives five green dots, 250 three orange, and 700 falls through to one
    // invisible dot.
    if (within(pingValue, 2, 60))
        return {5, green};
    if (within(pingValue, 61, 200))
        return {4, green};
    if (within(pingValue, 201, 400))
        return {3, orange};
    if (within(pingValue, 401, 600))
        return {2, red};
    return {1, Qt::transparent};
}

PingIndicator::PingIndicator(QObject* parent)
    : QObject(parent)
{
    NotificationCenter::defaultCenter().observe(Notifications::serverUpdatePing, this,
                                                [this](const Notification&) { refreshPing(); });
}

template <typename Record>
void PingIndicator::show(const Record* record)
{
    setShown(record ? record->pingOrZero() : 0.0, record && record->noAnswer());
}

void PingIndicator::setGroup(GroupServerDTO* group)
{
    // weak_from_this is empty for a record not owned by a shared pointer. Such a record therefore
    // becomes null here and clears any earlier group.
    const GroupServerPtr held = group ? group->weak_from_this().lock() : nullptr;
    if (held == m_group.lock())
        return;
    m_group = held;
    watchRecord();
    Q_EMIT recordChanged();
    // A null record shows 0 with noAnswer cleared.
    show(held.get());
}

void PingIndicator::setServer(ServerDTO* server)
{
    const ServerPtr held = server ? server->weak_from_this().lock() : nullptr;
    if (held == m_server.lock())
        return;
    m_server = held;
    watchRecord();
    Q_EMIT recordChanged();
    show(held.get());
}

void PingIndicator::setFollowsRecord(bool follows)
{
    if (follows == m_followsRecord)
        return;
    m_followsRecord = follows;
    watchRecord();
    Q_EMIT followsRecordChanged();
    // Only turning following on shows the stored ping again; turning it off keeps what is already
    // shown.
    if (follows) {
        if (const GroupServerPtr group = m_group.lock())
            show(group.get());
        else if (const ServerPtr server = m_server.lock())
            show(server.get());
    }
}

void PingIndicator::watchRecord()
{
    // The earlier connection is dropped first, so at most one record is watched at a time.
    QObject::disconnect(m_watch);
    m_watch = {};
    if (!m_followsRecord)
        return;
    // The group is watched in preference to the server, and the lambdas keep the raw pointer. Qt
    // drops a connection when its sender is destroyed.
    if (GroupServerDTO* group = m_group.lock().get()) {
        m_watch = connect(group, &GroupServerDTO::pingChanged, this,
                          [this, group] { show(group); });
    } else if (ServerDTO* server = m_server.lock().get()) {
        m_watch = connect(server, &ServerDTO::pingChanged, this,
                          [this, server] { show(server); });
    }
}

void PingIndicator::refreshPing()
{
    const QPointer<PingIndicator> self(this);
    if (const GroupServerPtr group = m_group.lock()) {
        const std::weak_ptr<GroupServerDTO> probed = group;
        pingGroupServer(group, [self, probed] {
            const GroupServerPtr g = probed.lock();
            // The result is dropped if the indicator is gone, the record is gone, or another group
            // is shown now.
            if (self && g && self->m_group.lock() == g)
                self->show(g.get());
        });
        return;
    }
    // Reached only when no group is set.
    if (const ServerPtr server = m_server.lock()) {
        const std::weak_ptr<ServerDTO> probed = server;
        pingServer(server, [self, probed] {
            const ServerPtr s = probed.lock();
            if (self && s && self->m_server.lock() == s)
                self->show(s.get());
        });
    }
}

void PingIndicator::setShown(double value, bool noAnswer)
{
    // NaN never equals itself; treat two NaNs as no change.
    const bool sameValue = value == m_pingValue || (value != value && m_pingValue != m_pingValue);
    if (sameValue && noAnswer == m_noAnswer)
        return;
    m_pingValue = value;
    m_noAnswer = noAnswer;
    Q_EMIT pingValueChanged();
}
