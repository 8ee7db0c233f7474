#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The named notifications the root view reacts to, as QML signals. Delivered on the main
// thread, synchronously with the post.
class ShellEvents : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ShellEvents& shared();
    static ShellEvents* create(QQmlEngine*, QJSEngine*);

Q_SIGNALS:
    // "UPDATE_APP": the service asks for a required update.
    void updateApp();
    // "SHOW_SERVER_LIST": a connection was asked for with no server chosen.
    void showServerList();

private:
    ShellEvents();
};
