/*
 * Keeps a snapshot of StoreVM's premium server groups sorted by ping and exposes each group, its
 * country texts and its selected state to QML. Four StoreVM signals drive rebuild. It compares a
 * freshly built list with the held one: an equal list only refreshes the selected role, and a
 * different one resets the model.
 */
#include "screens/ServerListModel.h"

#include "state/StoreVM.h"

#include <algorithm>

ServerListModel::ServerListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    StoreVM& store = StoreVM::shared();
    // Selection and optimal changes usually leave the list equal, so they end in the cheap
    // selected-role refresh.
    for (auto signal : {&StoreVM::serversChanged, &StoreVM::selectedServerChanged, &StoreVM::optimalServerChanged,
                        &StoreVM::isOptimalChanged})
        connect(&store, signal, this, &ServerListModel::rebuild);
    // Filled directly: no view is attached yet, so no model signals are needed.
    m_rows = premiumList(store.servers());
}

void ServerListModel::sortServersByPing(QList<GroupServerPtr>& servers)
{
    // A stable sort keeps StoreVM's order among ties, for example two unmeasured groups.
    std::stable_sort(servers.begin(), servers.end(), [](const GroupServerPtr& a, const GroupServerPtr& b) {
        return fasterPing(a->ping(), b->ping());
    });
}

QList<GroupServerPtr> ServerListModel::premiumList(const QList<GroupServerPtr>& servers)
{
    QList<GroupServerPtr> premium;
    for (const GroupServerPtr& group : servers) {
        // Null entries are dropped here, so every held row can be dereferenced.
        if (group && group->type() == GroupServerDTO::ServerType::premium)
            premium.append(group);
    }
    sortServersByPing(premium);
    return premium;
}

bool ServerListModel::isSelected(const GroupServerDTO& row, const StoreVM& store)
{
    if (store.isOptimal())
        return false;
    const GroupServerPtr selected = store.selectedServer();
    const std::optional<QString> chosen = selected ? selected->country : std::nullopt;
    // Example: no selection and a row without a country gives true; selection "DE" and row "de"
    // gives true; selection "DE" and a row without a country gives false.
    if (!chosen || !row.country)
        return !chosen && !row.country;
    return chosen->toLower() == row.country->toLower();
}

GroupServerPtr ServerListModel::groupAt(int row) const
{
    // Out-of-range rows give null instead of failing.
    return row >= 0 && row < count() ? m_rows[row] : nullptr;
}

void ServerListModel::rebuild()
{
    QList<GroupServerPtr> rows = premiumList(StoreVM::shared().servers());
    // QList equality compares the pointers one by one, so the same group objects in the same order
    // count as equal.
    if (rows == m_rows) {
        // Same rows in the same order: only the highlight may have moved.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(count() - 1), {SelectedRole});
        return;
    }
    // Taken before m_rows is replaced, while both sizes are still at hand.
    const bool countChanges = rows.size() != m_rows.size();
    // A reset rather than moves, since any row may have changed place.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GroupServerPtr& group = m_rows[index.row()];
    switch (role) {
    case GroupRole:
        // A raw pointer for QML. It stays valid only while some list, such as m_rows, still holds
        // the group.
        return QVariant::fromValue(group.get());
    case CountryRole:
        return group->countryText();
    case CountryCodeRole:
        return group->countryCodeText();
    case SelectedRole:
        return isSelected(*group, StoreVM::shared());
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{GroupRole, "group"}, {CountryRole, "country"}, {CountryCodeRole, "countryCode"}, {SelectedRole, "selected"}};
}
