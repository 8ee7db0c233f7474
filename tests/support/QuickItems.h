#pragma once

#include <QQuickItem>

// By objectName, through the visual tree: items made by views, loaders and the navigation hosts
// are not object children of the root, so QObject::findChild does not reach them.
inline QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}
