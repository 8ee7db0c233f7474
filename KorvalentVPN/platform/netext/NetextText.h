#pragma once

#include "state/Localization.h"

#include <QString>

// The localized text of a key of the VPN layer, or its English wording while the
// translations do not carry the key yet, so that a user never reads a bare key.
inline QString localizedOr(const QString& key, const QString& english)
{
    const QString text = localized(key);
    return text == key ? english : text;
}
