/*
 * Shares one Toast with C++ and QML. show emits message directly on the toast's own thread and
 * otherwise queues the emission onto it.
 */
#include "state/Toast.h"

#include "platform/QmlShared.h"

#include <QThread>

Toast& Toast::shared()
{
    static Toast* toast = new Toast; // lives until the process ends
    return *toast;
}

Toast* Toast::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void Toast::show(const QString& text)
{
    // thread() is the thread the toast object lives on, so that thread's receivers always get the
    // signal from their own thread.
    if (QThread::currentThread() == thread())
        Q_EMIT message(text);
    else
        QMetaObject::invokeMethod(this, [this, text] { Q_EMIT message(text); }, Qt::QueuedConnection);
}
