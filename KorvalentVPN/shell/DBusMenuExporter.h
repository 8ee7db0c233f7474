#pragma once

#include "StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>

class TrayMenu;

// The tray menu on D-Bus as com.canonical.dbusmenu, the menu protocol of StatusNotifierItem
// hosts: the panel reads the layout, draws the menu itself and sends back the chosen entry.
// The root has id 0, the entries ids 1..n in the menu's order. Every change of a text or an
// enabled state raises the layout's revision and is announced. A "clicked" event triggers
// its entry, which does nothing for a disabled entry or a separator. Main thread only.
class DBusMenuExporter : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version CONSTANT)
    Q_PROPERTY(QString TextDirection READ textDirection CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath CONSTANT)
public:
    // Exports `menu` (not owned) at `path` on `bus` until destroyed.
    DBusMenuExporter(TrayMenu* menu, const QDBusConnection& bus, const QString& path, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool isExported() const { return m_exported; }
    uint revision() const { return m_revision; }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayout& layout);
    DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList& updatedProps,
                                const DBusMenuItemRemovedPropertiesList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    bool validId(int id) const;
    QVariantMap properties(int id, const QStringList& names) const;
    // Triggers the entry for a "clicked" event; false for an unknown id.
    bool handleEvent(int id, const QString& eventId);
    void itemChanged(int id);

    QPointer<TrayMenu> m_menu;
    QDBusConnection m_bus;
    QString m_path;
    bool m_exported = false;
    uint m_revision = 1;
};
