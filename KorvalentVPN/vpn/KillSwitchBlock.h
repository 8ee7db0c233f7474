#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The kill switch's block as the program shows it. `blocking`: a block of ours is on the
// system (raised in this run, or left by an earlier session). `holding`: it stops the user's
// traffic in a way the user should act on, which the home screen and the tray say (with a way
// to lift it) for as long as it lasts: a block with no tunnel (left by an earlier session, or
// behind a tunnel that failed, dropped or was never started), or a tunnel that has been
// coming up (connecting, reasserting, disconnecting) behind the block for `outageDelayMs`.
// A normal connect, whose block goes up a moment before its tunnel, is no such case: the line
// would only flash, and a tap on it would lift the block the user just asked for. `lift`
// takes the block down, signed in or not: the way out when the service that signing in and
// connecting need is behind it. It follows the tunnel backend's reports
// (TunnelBackend::blockDidChange) and StoreVM's status (the notification every change of it
// posts); its only timer runs while a tunnel comes up behind the block. Main thread only.
class KillSwitchBlock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool blocking READ blocking NOTIFY changed)
    Q_PROPERTY(bool holding READ holding NOTIFY changed)
public:
    // How long a tunnel may come up behind the block before that counts as an outage: longer
    // than a connect to a reachable server takes, well short of the connect time-out (12 s).
    static constexpr int outageDelayMs = 5000;

    static KillSwitchBlock& shared();
    static KillSwitchBlock* create(QQmlEngine*, QJSEngine*);

    bool blocking() const;
    bool holding() const;
    // Lifts the block (the kill switch setting stays as it is: the next connection with it
    // raises the block again).
    Q_INVOKABLE void lift();

Q_SIGNALS:
    void changed();

private:
    KillSwitchBlock();
    // Follows a change of the block or of the status: starts the outage's timer when a tunnel
    // begins to come up behind the block, forgets the outage when that ends.
    void update();

    QTimer m_outage;          // single-shot, runs only while a tunnel comes up behind the block
    bool m_outageSeen = false; // it ran out before the tunnel came up or went down
};
