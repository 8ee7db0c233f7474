/*
 * Shows the indicator on the next event-loop turn and hides it hideDelayMs later, each change
 * emitting showChanged.
 */
#include "state/LoaderVM.h"

#include "platform/QmlShared.h"

#include <QTimer>

LoaderVM& LoaderVM::shared()
{
    static LoaderVM* loader = new LoaderVM; // lives until the process ends
    return *loader;
}

LoaderVM* LoaderVM::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void LoaderVM::setLoading(bool loading)
{
    if (loading) {
        if (m_show)
            return;
        QMetaObject::invokeMethod(this, [this] { setShow(true); }, Qt::QueuedConnection);
    } else {
        if (!m_show)
            return;
        QTimer::singleShot(hideDelayMs, this, [this] { setShow(false); });
    }
}

void LoaderVM::setShow(bool show)
{
    // Emits even when the value is unchanged, e.g. when two shows were queued before either ran.
    m_show = show;
    Q_EMIT showChanged();
}
