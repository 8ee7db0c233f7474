#pragma once

#include "state/ServerRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

class StoreVM;

// The rows of the server list: the premium country groups of StoreVM::servers, fastest
// first (sortServersByPing), each with whether it is the selected one.
//
// The order is a snapshot: it is taken anew when the groups, the selected group, the optimal
// server or the optimal flag change, and when rebuild() is called (the list does so when a
// refresh of the latencies has had its time), not on every new ping, so that rows do not
// jump under the pointer while probes report. Main thread only.
class ServerListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { GroupRole = Qt::UserRole + 1, CountryRole, CountryCodeRole, SelectedRole };

    explicit ServerListModel(QObject* parent = nullptr);

    // Ascending by ping; groups without a measured ping (never measured, or no answer) come
    // after every measured one. Groups that compare equal keep their order.
    static void sortServersByPing(QList<GroupServerPtr>& servers);
    // The premium groups of servers in the order of sortServersByPing.
    static QList<GroupServerPtr> premiumList(const QList<GroupServerPtr>& servers);
    // Whether a country row shows as the chosen one: the optimal choice is off and the
    // selected group's country equals the row's without regard to case. A missing country
    // (or no selection) equals only another missing country.
    static bool isSelected(const GroupServerDTO& row, const StoreVM& store);

    int count() const { return int(m_rows.size()); }
    GroupServerPtr groupAt(int row) const;

    Q_INVOKABLE void rebuild();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<GroupServerPtr> m_rows;
};
