#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The kill switch's block as the program shows it. `blocking`: a block of ours is on the
// system (raised in this run, or left by an earlier session); `holding`: it is up while no
// tunnel is connected, so that it stops the user's traffic, which the home screen and the
// tray say for as long as it lasts. `lift` takes it down, signed in or not: the way out when
// the service that signing in and connecting need is behind it. It follows the tunnel
// backend's reports (TunnelBackend::blockDidChange) and StoreVM's status. Main thread only.
class KillSwitchBlock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool blocking READ blocking NOTIFY changed)
    Q_PROPERTY(bool holding READ holding NOTIFY changed)
public:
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
};
