/*
 * Turns an empty configured version into no version at all.
 */
#include "state/Bundle.h"

#include "platform/Config.h"

std::optional<QString> Bundle::appVersion()
{
    const QString version = Config::appVersion();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}
