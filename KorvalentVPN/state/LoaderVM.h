#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The global activity indicator's state. Main thread only.
class LoaderVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool show READ show NOTIFY showChanged)
public:
    static LoaderVM& shared();
    static LoaderVM* create(QQmlEngine*, QJSEngine*);

    bool show() const { return m_show; }

    // true: shows the indicator on the next turn of the event loop, unless it shows already;
    // false: hides it 0.4 s later, unless it is hidden already. Both look at `show` as it is
    // at the call, not at writes still queued.
    Q_INVOKABLE void setLoading(bool loading);

    static constexpr int hideDelayMs = 400;

Q_SIGNALS:
    void showChanged();

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    LoaderVM() = default;
    // Its tests run private instances side by side with the shared one.
    friend class tst_Facades;
    void setShow(bool show);
    bool m_show = false;
};
