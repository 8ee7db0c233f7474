/*
 * Delivers named notifications through one signal that every observer receives, each observer
 * filtering by name.
 */
#include "platform/NotificationCenter.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter; // lives until the process ends
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, QObject* object)
{
    Q_EMIT posted(Notification{name, object, userInfo});
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                   std::function<void(const Notification&)> handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification& n) {
                       // With a direct connection, the handler runs inside post, in the poster's
                       // thread; destroying context removes it.
                       if (n.name == name)
                           handler(n);
                   },
                   Qt::DirectConnection);
}
