#include "ShellEvents.h"

#include "platform/NotificationCenter.h"

#include <QJSEngine>

ShellEvents& ShellEvents::shared()
{
    static ShellEvents* events = new ShellEvents; // lives until the process ends
    return *events;
}

ShellEvents* ShellEvents::create(QQmlEngine*, QJSEngine*)
{
    ShellEvents* events = &shared();
    QJSEngine::setObjectOwnership(events, QJSEngine::CppOwnership);
    return events;
}

ShellEvents::ShellEvents()
{
    NotificationCenter::defaultCenter().observe(Notifications::updateApp, this,
                                                [this](const Notification&) { Q_EMIT updateApp(); });
}
