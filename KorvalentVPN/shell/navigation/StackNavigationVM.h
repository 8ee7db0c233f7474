#pragma once

#include "SubViewList.h"

#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The screens pushed over the tabbed interface, in push order. A pusher appends a
// StackNavigationDefaultTransition wrapping its screen; the wrapper's dismiss slides it out
// and removes its entry by id.
class StackNavigationVM : public SubViewList
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static StackNavigationVM& shared();
    static StackNavigationVM* create(QQmlEngine*, QJSEngine*);

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    StackNavigationVM() = default;
};
