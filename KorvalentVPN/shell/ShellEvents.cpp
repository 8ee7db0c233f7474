/*
 * Turns two named notifications of the default notification center into Qt signals on one
 * process-wide object, which QML receives as its singleton through create(). The observers are
 * attached once, when shared() first builds that object.
 */
#include "ShellEvents.h"

#include "platform/QmlShared.h"
#include "platform/NotificationCenter.h"


ShellEvents& ShellEvents::shared()
{
    static ShellEvents* events = new ShellEvents; // lives until the process ends
    return *events;
}

ShellEvents* ShellEvents::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

ShellEvents::ShellEvents()
{
    NotificationCenter::defaultCenter().observe(Notifications::updateApp, this,
                                                [this](const Notification&) { Q_EMIT updateApp(); });
    NotificationCenter::defaultCenter().observe(Notifications::showServerList, this,
                                                [this](const Notification&) { Q_EMIT showServerList(); });
}
