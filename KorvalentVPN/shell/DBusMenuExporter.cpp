/*
 * Serves the tray menu to the panel over D-Bus. The constructor ties each action's change signal
 * to that action's id and registers this object on the bus. Every request maps an entry id to an
 * action by subtracting one. properties builds an id's full property map and then narrows it to
 * the asked names, and every read method goes through it. Each change raises m_revision, which
 * GetLayout returns, so the panel can tell its copy is stale.
 */
#include "DBusMenuExporter.h"

#include "TrayMenu.h"

namespace {
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// dbusmenu labels take "_" as the mnemonic mark: a literal one is doubled.
QString escapedLabel(const QString& text)
{
    // replace works in place, so the text is copied first; "a_b" becomes "a__b".
    QString label = text;
    return label.replace(QLatin1Char('_'), QStringLiteral("__"));
}
}

DBusMenuExporter::DBusMenuExporter(TrayMenu* menu, const QDBusConnection& bus, const QString& path, QObject* parent)
    : QObject(parent)
    , m_menu(menu)
    , m_bus(bus)
    , m_path(path)
{
    registerStatusNotifierTypes();
    const QList<TrayAction*>& actions = menu->actions();
    // Action i has id i + 1, because id 0 is the root; the lambda captures that id.
    for (int i = 0; i < actions.size(); ++i)
        connect(actions[i], &TrayAction::changed, this, [this, i] { itemChanged(i + 1); });
    // m_exported keeps the result so the destructor unregisters only a path that was registered.
    m_exported = m_bus.registerObject(m_path, this,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                          | QDBusConnection::ExportAllProperties);
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (m_exported)
        m_bus.unregisterObject(m_path);
}

bool DBusMenuExporter::validId(int id) const
{
    // Valid ids run from 0, the root, through the action count: with three actions, 0 to 3.
    return m_menu && id >= 0 && id <= m_menu->actions().size();
}

QVariantMap DBusMenuExporter::properties(int id, const QStringList& names) const
{
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        all.insert(QStringLiteral("visible"), true);
    } else {
        const TrayAction* action = m_menu->actions().at(id - 1);
        if (action->isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            all.insert(QStringLiteral("type"), QStringLiteral("standard"));
            all.insert(QStringLiteral("label"), escapedLabel(action->text()));
            all.insert(QStringLiteral("enabled"), action->isEnabled());
        }
        all.insert(QStringLiteral("visible"), action->isVisible());
    }
    // An empty name list means every property; names that are not in the map are skipped without
    // an error.
    if (names.isEmpty())
        return all;
    QVariantMap chosen;
    for (const QString& name : names) {
        if (all.contains(name))
            chosen.insert(name, all.value(name));
    }
    return chosen;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                 DBusMenuLayout& layout)
{
    if (!validId(parentId)) {
        sendErrorReply(invalidArgs, QStringLiteral("no menu entry %1").arg(parentId));
        return 0;
    }
    layout = {parentId, properties(parentId, propertyNames), {}};
    // The menu is flat: only the root has children.
    if (parentId == 0 && recursionDepth != 0) {
        for (int id = 1; id <= m_menu->actions().size(); ++id)
            layout.children.append({id, properties(id, propertyNames), {}});
    }
    return m_revision;
}

DBusMenuItemPropertiesList DBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                                const QStringList& propertyNames)
{
    DBusMenuItemPropertiesList result;
    for (int id : ids) {
        if (validId(id))
            result.append({id, properties(id, propertyNames)});
    }
    return result;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name)
{
    const QVariantMap all = validId(id) ? properties(id, {}) : QVariantMap();
    if (!all.contains(name)) {
        sendErrorReply(invalidArgs, QStringLiteral("no property %1 of menu entry %2").arg(name).arg(id));
        // After sendErrorReply the caller receives the error, and this return value is not sent.
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(all.value(name));
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventId)
{
    if (!validId(id))
        return false;
    // The root and unknown event kinds are accepted and do nothing; only a "clicked" on an entry
    // triggers it.
    if (id > 0 && eventId == QLatin1String("clicked"))
        m_menu->actions().at(id - 1)->trigger();
    return true;
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    if (!handleEvent(id, eventId))
        sendErrorReply(invalidArgs, QStringLiteral("no menu entry %1").arg(id));
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList& events)
{
    QList<int> idErrors;
    for (const DBusMenuEvent& event : events) {
        if (!handleEvent(event.id, event.eventId))
            idErrors.append(event.id);
    }
    // An error reply goes out only when every event failed; a partly valid batch returns just the
    // failed ids.
    if (!events.isEmpty() && idErrors.size() == events.size())
        sendErrorReply(invalidArgs, QStringLiteral("no such menu entries"));
    return idErrors;
}

bool DBusMenuExporter::AboutToShow(int)
{
    // The layout is always up to date: nothing to refresh before the menu opens.
    return false;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    for (int id : ids) {
        if (!validId(id))
            idErrors.append(id);
    }
    // No entry needs refreshing, so the list is empty; bad ids still come back through idErrors.
    return {};
}

void DBusMenuExporter::itemChanged(int id)
{
    // The revision rises before both signals, so LayoutUpdated carries the value that the next
    // GetLayout returns.
    ++m_revision;
    Q_EMIT ItemsPropertiesUpdated({{id, properties(id, {})}}, {});
    Q_EMIT LayoutUpdated(m_revision, 0);
}
