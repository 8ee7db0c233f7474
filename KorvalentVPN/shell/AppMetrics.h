#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The one size of the interface and its dark background.
inline constexpr QSize windowSize{370, 800};
inline constexpr const char* mainBackgroundHex = "0f0f0f";

// QML face: `AppMetrics.windowSize.width`, `AppMetrics.backgroundColor` (the root view's
// background, also used by the tab bar, the chat and the server list).
class AppMetrics : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QSize windowSize READ size CONSTANT)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
public:
    static AppMetrics* create(QQmlEngine*, QJSEngine*);

    QSize size() const { return windowSize; }
    QColor backgroundColor() const;
};
