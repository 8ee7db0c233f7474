#pragma once

#include <QJSEngine>

// The QML face of a shared instance: a singleton's create() hands QML the one object that C++
// uses, and QML never takes ownership of it.
template <typename T>
T* qmlShared(T& instance)
{
    QJSEngine::setObjectOwnership(&instance, QJSEngine::CppOwnership);
    return &instance;
}
