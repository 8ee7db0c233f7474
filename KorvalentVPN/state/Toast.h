#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The transient-message facade: a call site hands it the localized text of a message; the
// shell presents it. Never fails; a message nobody presents is dropped.
class Toast : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Toast& shared();
    static Toast* create(QQmlEngine*, QJSEngine*);

    // Safe from any thread: the message reaches the presenter on the main thread.
    Q_INVOKABLE void show(const QString& text);

Q_SIGNALS:
    void message(const QString& text);

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    Toast() = default;
};
