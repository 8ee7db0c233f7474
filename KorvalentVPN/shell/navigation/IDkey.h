#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The id of the navigation entry a view is shown in, passed down the item tree like an
// inherited setting: a host sets `IDkey.value` on the item that holds an entry, and any item
// inside reads `IDkey.value` to find its entry (the empty text outside any entry). Read it
// when needed (in an action, or once the item is complete): a read walks up the visual
// parents, which are set only once the item is placed.
class IDkeyAttached : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit IDkeyAttached(QObject* owner);

    QString value() const;
    void setValue(const QString& value);

Q_SIGNALS:
    void valueChanged();

private:
    bool m_set = false;
    QString m_value;
};

class IDkey : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("IDkey is an attached value")
    QML_ATTACHED(IDkeyAttached)
public:
    static IDkeyAttached* qmlAttachedProperties(QObject* owner);
};
