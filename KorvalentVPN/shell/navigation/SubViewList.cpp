/*
 * Keeps the navigation entries as a Qt list model. Each change is wrapped in begin/end
 * notifications so hosts update row by row, then `countChanged` is emitted. `data()` serves each
 * entry's id, component and properties under the role names that QML delegates read.
 */
#include "SubViewList.h"

#include <QTimer>
#include <QUuid>

QString SubViewList::newId()
{
    // Gives 36 characters, uppercase hex with hyphens and no braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void SubViewList::append(SubView entry)
{
    // The count before insertion is the new row's index, as the last row.
    const int row = count();
    beginInsertRows({}, row, row);
    m_subviews.append(std::move(entry));
    endInsertRows();
    Q_EMIT countChanged();
}

QString SubViewList::append(QQmlComponent* view, const QVariantMap& properties)
{
    const QString id = newId();
    append(SubView{id, view, properties});
    return id;
}

void SubViewList::remove(const QString& id)
{
    bool removed = false;
    // Walks backwards so that `removeAt` never shifts a row that is still to be visited.
    for (int row = count() - 1; row >= 0; --row) {
        if (m_subviews[row].id != id)
            continue;
        beginRemoveRows({}, row, row);
        m_subviews.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    // `countChanged` is emitted once, however many rows matched, and not at all when none did.
    if (removed)
        Q_EMIT countChanged();
}

void SubViewList::removeLater(const QString& id, int ms)
{
    // With `this` as context, the timer is dropped if the list is destroyed first. `id` is
    // captured by value, so the caller's string may go away.
    QTimer::singleShot(ms, this, [this, id] { remove(id); });
}

bool SubViewList::contains(const QString& id) const
{
    return std::any_of(m_subviews.cbegin(), m_subviews.cend(), [&](const SubView& s) { return s.id == id; });
}

QString SubViewList::idAt(int index) const
{
    return index >= 0 && index < count() ? m_subviews[index].id : QString();
}

void SubViewList::clear()
{
    if (m_subviews.isEmpty())
        return;
    beginResetModel();
    m_subviews.clear();
    endResetModel();
    Q_EMIT countChanged();
}

int SubViewList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SubViewList::data(const QModelIndex& index, int role) const
{
    // Rejects indices that are out of range, belong to another model or have a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SubView& entry = m_subviews[index.row()];
    switch (role) {
    case EntryIdRole:
        return entry.id;
    case ViewRole:
        // The `QPointer` gives null once the component has been destroyed.
        return QVariant::fromValue(entry.view.data());
    case PropertiesRole:
        return entry.properties;
    default:
        return {};
    }
}

QHash<int, QByteArray> SubViewList::roleNames() const
{
    return {{EntryIdRole, "entryId"}, {ViewRole, "view"}, {PropertiesRole, "properties"}};
}
