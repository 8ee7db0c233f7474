/*
 * The base monitor turns a subclass's verdict into handler calls, firing only on a change. The
 * system monitor feeds it from QNetworkInformation, the manual one from setReachable.
 */
#include "platform/NetworkReachability.h"

#include <QNetworkInformation>

namespace {
NetworkReachability::Factory& factorySlot()
{
    static NetworkReachability::Factory factory;
    return factory;
}

QNetworkInformation* systemInformation()
{
    // Loading is process-wide and tried once; a failure leaves no instance.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}
}

NetworkReachability::NetworkReachability(QObject* parent)
    : QObject(parent)
{
}

bool NetworkReachability::startNotifier()
{
    if (m_notifying)
        return true;
    if (!startWatching())
        return false;
    m_notifying = true;
    // Clearing the last report makes the next call fire a handler whichever way the verdict goes.
    m_reported.reset();
    verdictMayHaveChanged();
    return true;
}

void NetworkReachability::stopNotifier()
{
    if (!m_notifying)
        return;
    m_notifying = false;
    stopWatching();
}

void NetworkReachability::verdictMayHaveChanged()
{
    if (!m_notifying)
        return;
    const bool reachable = isReachable();
    // Reports changes only: true after true is silent, while true after false or after nothing
    // fires whenReachable.
    if (m_reported == reachable)
        return;
    m_reported = reachable;
    const auto& handler = reachable ? whenReachable : whenUnreachable;
    if (handler)
        handler();
}

NetworkReachability* NetworkReachability::create(QObject* parent)
{
    // Any non-empty factory is used instead of the system monitor.
    if (factorySlot())
        return factorySlot()(parent);
    return new SystemNetworkReachability(parent);
}

void NetworkReachability::setFactory(Factory factory)
{
    factorySlot() = std::move(factory);
}

SystemNetworkReachability::SystemNetworkReachability(QObject* parent)
    : NetworkReachability(parent)
{
}

bool SystemNetworkReachability::isReachable() const
{
    const QNetworkInformation* info = systemInformation();
    // Only Disconnected counts as unreachable; Unknown, Local, Site and Online all count as
    // reachable.
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool SystemNetworkReachability::startWatching()
{
    if (QNetworkInformation* info = systemInformation()) {
        m_watch = connect(info, &QNetworkInformation::reachabilityChanged, this,
                          [this] { verdictMayHaveChanged(); });
    }
    // Succeeds even without a backend, so notifications start, report reachable once and never
    // change after that.
    return true;
}

void SystemNetworkReachability::stopWatching()
{
    disconnect(m_watch);
}

void ManualNetworkReachability::setReachable(bool reachable)
{
    m_reachable = reachable;
    // Fires nothing unless notifications run, and nothing when the value equals the last report.
    verdictMayHaveChanged();
}
