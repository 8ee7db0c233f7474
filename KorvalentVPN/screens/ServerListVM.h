#pragma once

#include "screens/ServerListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The actions of the server list and its one piece of state. Choosing a row only changes
// the choice held by StoreVM: a connection that is up or coming up is stopped first, but
// nothing connects and the list stays open. Main thread only.
class ServerListVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ServerListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool updatePingAnimation READ updatePingAnimation NOTIFY updatePingAnimationChanged)
public:
    explicit ServerListVM(QObject* parent = nullptr);

    ServerListModel* rows() { return &m_rows; }
    // True for the 3 s after each tap on the refresh button: every read-out shows the
    // loading dots meanwhile.
    bool updatePingAnimation() const { return m_updatePingAnimation; }

    // The refresh button: every shown latency indicator probes again ("server.update.ping").
    // Each tap ends its own loading time, 3 s after it; then the rows are ordered anew.
    Q_INVOKABLE void refreshPings();
    // A country row: the group becomes the choice and the optimal choice goes off.
    Q_INVOKABLE void selectServer(GroupServerDTO* group);
    // The optimal row: StoreVM picks the optimal server (on the next turn of the event loop).
    Q_INVOKABLE void selectOptimal();
    // Each time the list is shown.
    Q_INVOKABLE void logAppear();

    static constexpr int pingAnimationMs = 3000;

Q_SIGNALS:
    void updatePingAnimationChanged();

private:
    void stopRunningConnection();
    void setUpdatePingAnimation(bool on);

    ServerListModel m_rows;
    bool m_updatePingAnimation = false;
};
