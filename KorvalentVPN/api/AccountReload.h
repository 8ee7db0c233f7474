#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class NetworkReachability;
class QQmlEngine;
class QJSEngine;

// Keeps "signed in" meaning "the account is there". While an access token exists without a
// user record (the user request after a sign-in or at start failed: no reply, a 5xx), the
// account is asked for again after a pause that grows from 2 s to a minute, and at once when
// the user asks for it (the power button leads to the profile, the profile is opened) or the
// network comes back. The state tells the screens what to say instead of empty data.
//
// Only a 401 or 403 to the user request signs out (ApiService); a success stores the user
// record, which ends the reloading. Main thread only.
class AccountReload : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // What a screen says in place of the account's data: "" while there is nothing to say.
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
public:
    enum class State {
        ready,      // nobody signed in, or the user record is there
        loading,    // signed in, the user record is on its way
        unreachable // signed in, the last request for the user record failed; retrying
    };
    Q_ENUM(State)

    static AccountReload& shared();
    static AccountReload* create(QQmlEngine*, QJSEngine*);

    // Starts following the sign-in state and the network (once, at start-up).
    void start();
    State state() const { return m_state; }
    QString statusText() const;
    // Asks for the account at once when it is missing and no request is under way.
    Q_INVOKABLE void reloadNow();

    // Tests: the pauses, and forgetting everything (stops watching).
    void setPausesForTests(int firstMs, int longestMs);
    int nextPauseMs() const { return m_pauseMs; }
    static void resetSharedForTests();

Q_SIGNALS:
    void stateChanged();

private:
    AccountReload();

    bool accountMissing() const;
    void reconsider();
    void attempt();
    void setState(State state);

    QTimer m_timer;
    NetworkReachability* m_reachability = nullptr;
    int m_firstPauseMs = 2000;
    int m_longestPauseMs = 60000;
    int m_pauseMs = 2000;
    bool m_started = false;
    bool m_inFlight = false;
    bool m_networkLost = false;
    State m_state = State::ready;
};
