/*
 * Keeps one navigation stack for the whole process, reached by C++ through `shared()` and by QML
 * through `create()`.
 */
#include "StackNavigationVM.h"

#include "platform/QmlShared.h"

StackNavigationVM& StackNavigationVM::shared()
{
    static StackNavigationVM* stack = new StackNavigationVM; // lives until the process ends
    return *stack;
}

StackNavigationVM* StackNavigationVM::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}
