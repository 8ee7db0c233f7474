/*
 * Resolves `IDkey.value`: a value set on the item itself wins, then the nearest visual ancestor
 * holding a set value, else the empty text.
 */
#include "IDkey.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

IDkeyAttached::IDkeyAttached(QObject* owner)
    : QObject(owner)
{
}

QString IDkeyAttached::value() const
{
    if (m_set)
        return m_value;
    auto* item = qobject_cast<QQuickItem*>(parent());
    for (QQuickItem* above = item ? item->parentItem() : nullptr; above; above = above->parentItem()) {
        // Passing `false` means an ancestor that never used IDkey gets no attached object made for
        // it just by this lookup.
        auto* attached = qobject_cast<IDkeyAttached*>(qmlAttachedPropertiesObject<IDkey>(above, false));
        if (attached && attached->m_set)
            return attached->m_value;
    }
    return {};
}

void IDkeyAttached::setValue(const QString& value)
{
    // `m_set` is marked even for an equal value, so explicitly setting the empty text stops the
    // item from inheriting an ancestor's id.
    m_set = true;
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

IDkeyAttached* IDkey::qmlAttachedProperties(QObject* owner)
{
    return new IDkeyAttached(owner);
}
