#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The tab of the main view, in tab-bar order. The raw value also names the tab's icon.
namespace Tabs {
Q_NAMESPACE
QML_NAMED_ELEMENT(Tab)
enum class Tab { home, assistant, profile };
Q_ENUM_NS(Tab)

QString rawValue(Tab tab);
// "tab.home", "tab.assistant", "tab.profile"; none for any other text.
std::optional<Tab> fromRawValue(const QString& text);
}
using Tab = Tabs::Tab;
