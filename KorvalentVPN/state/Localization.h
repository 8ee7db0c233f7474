#pragma once

#include <QString>

// The localized text of a localization key (id-based Qt translations, Russian and English).
// A key without a text shows the key itself.
QString localized(const QString& key);
