#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQmlComponent>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// One entry of a navigation list: its id (the text of a new UUID, unique within the list) and
// its view, a component made into the entry's item by the host with `properties` set.
struct SubView {
    QString id;
    QPointer<QQmlComponent> view;
    QVariantMap properties;
};

// An ordered list of entries, the last one on top, shown by a host (the navigation stack or
// the sheet layer). Hosts show entries by identity: removing an entry removes only its own
// item, so the entries after it keep their state. Main thread only.
class SubViewList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the navigation lists are StackNavigationVM and BottomSheetVM")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { EntryIdRole = Qt::UserRole + 1, ViewRole, PropertiesRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<SubView>& subviews() const { return m_subviews; }
    int count() const { return int(m_subviews.size()); }

    // Appends an entry; no check for an equal one already listed.
    void append(SubView entry);
    // Appends `view` under the text of a new UUID and answers that id.
    Q_INVOKABLE QString append(QQmlComponent* view, const QVariantMap& properties = {});
    // Removes every entry with that id, keeping the order of the others; no entry, no change.
    Q_INVOKABLE void remove(const QString& id);
    // The same `ms` milliseconds from now, on the main thread; safe to ask from a view that is
    // being destroyed, since the list carries it out.
    Q_INVOKABLE void removeLater(const QString& id, int ms);
    Q_INVOKABLE bool contains(const QString& id) const;
    Q_INVOKABLE QString idAt(int index) const;
    // Tests and the window going away.
    Q_INVOKABLE void clear();

    static QString newId();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<SubView> m_subviews;
};
