#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running program per user: the first launch listens on a local socket that only this
// user may reach; a later launch finds it, asks it to show itself and ends. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `name` names the socket; defaultName() is per user and per application id.
    explicit SingleInstance(QString name, QObject* parent = nullptr);

    static QString defaultName();

    // True when this process is the first: it listens from now on. False when another one
    // runs: it has been asked to raise its interface.
    bool claim();

Q_SIGNALS:
    // A later launch asked the running program to show its interface.
    void raiseRequested();

private:
    QString m_name;
    QLocalServer m_server;
};
