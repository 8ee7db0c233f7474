/*
 * Maps each Tab to its raw text and back; fromRawValue tries each case through rawValue, so the
 * two directions always agree.
 */
#include "state/Tab.h"

QString Tabs::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::home: return QStringLiteral("tab.home");
    case Tab::assistant: return QStringLiteral("tab.assistant");
    case Tab::profile: return QStringLiteral("tab.profile");
    }
    // Reached only by a value outside the three cases, for example an integer cast to Tab.
    return QStringLiteral("tab.home");
}

std::optional<Tab> Tabs::fromRawValue(const QString& text)
{
    for (auto t : {Tab::home, Tab::assistant, Tab::profile}) {
        if (text == rawValue(t))
            return t;
    }
    return std::nullopt;
}
