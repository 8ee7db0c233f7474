#include "StackNavigationVM.h"

#include <QJSEngine>

StackNavigationVM& StackNavigationVM::shared()
{
    static StackNavigationVM* stack = new StackNavigationVM; // lives until the process ends
    return *stack;
}

StackNavigationVM* StackNavigationVM::create(QQmlEngine*, QJSEngine*)
{
    StackNavigationVM* stack = &shared();
    QJSEngine::setObjectOwnership(stack, QJSEngine::CppOwnership);
    return stack;
}
