#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

// A posted notification: its name, the object it concerns (often none) and its user info.
struct Notification {
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

// The process-wide notification centre. `post` delivers synchronously, in the poster's
// thread, to every observer of that name, in the order they started observing. Observers
// are tied to a context object and stop when it is destroyed.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = {}, QObject* object = nullptr);

    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const Notification&)> handler);

Q_SIGNALS:
    // Every notification, for observers that want all of them (and for tests).
    void posted(const Notification& notification);
};

// Names of the notifications the system posts.
namespace Notifications {
inline const QString handleUpdateVPNStatus = QStringLiteral("handleUpdateVPNStatus");
inline const QString updateApp = QStringLiteral("UPDATE_APP");
inline const QString showInfoScreens = QStringLiteral("SHOW_INFO_SCREENS");
inline const QString showServerList = QStringLiteral("SHOW_SERVER_LIST");
inline const QString serverUpdatePing = QStringLiteral("server.update.ping");
inline const QString stompRunner = QStringLiteral("stompRunner");
// Posted by a VPN connection on every status change; the object is the connection.
inline const QString vpnStatusDidChange = QStringLiteral("NEVPNStatusDidChange");
}
