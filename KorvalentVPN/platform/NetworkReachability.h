#pragma once

#include <QObject>
#include <functional>
#include <optional>

// A monitor of general network reachability: whether the machine has a network to reach at
// all, not whether one particular host answers.
//
// Contract: the handlers run on the thread the monitor lives in, and only while notifications
// run: `startNotifier` reports the current verdict once, synchronously, and from then on each
// change of the verdict, until `stopNotifier`. A monitor that cannot watch the network counts
// as reachable.
class NetworkReachability : public QObject
{
    Q_OBJECT
public:
    std::function<void()> whenReachable;
    std::function<void()> whenUnreachable;

    explicit NetworkReachability(QObject* parent = nullptr);

    // False when notifications cannot start; no handler runs then.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return m_notifying; }

    virtual bool isReachable() const = 0;

    // The monitor the application's clients get: the system's, unless a test installed a
    // factory of its own (an empty factory restores the system's).
    using Factory = std::function<NetworkReachability*(QObject* parent)>;
    static NetworkReachability* create(QObject* parent);
    static void setFactory(Factory factory);

protected:
    virtual bool startWatching() { return true; }
    virtual void stopWatching() {}
    // Implementations call this whenever their verdict may have changed.
    void verdictMayHaveChanged();

private:
    bool m_notifying = false;
    std::optional<bool> m_reported;
};

// The system's verdict through QNetworkInformation, loaded by the reachability feature (the
// glib backend on Debian). Without a backend, or while the backend cannot tell, the network
// counts as reachable; only a backend that reports "disconnected" makes it unreachable.
class SystemNetworkReachability : public NetworkReachability
{
    Q_OBJECT
public:
    explicit SystemNetworkReachability(QObject* parent = nullptr);
    bool isReachable() const override;

protected:
    bool startWatching() override;
    void stopWatching() override;

private:
    QMetaObject::Connection m_watch;
};

// A verdict set by hand, for tests.
class ManualNetworkReachability : public NetworkReachability
{
    Q_OBJECT
public:
    explicit ManualNetworkReachability(QObject* parent = nullptr) : NetworkReachability(parent) {}

    bool isReachable() const override { return m_reachable; }
    void setReachable(bool reachable);
    // When true, `startNotifier` fails.
    bool failToStart = false;

protected:
    bool startWatching() override { return !failToStart; }

private:
    bool m_reachable = true;
};
