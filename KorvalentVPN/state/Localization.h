#pragma once

#include <QLocale>
#include <QString>

// The localized text of a localization key (id-based Qt translations, Russian and English).
// A key without a text shows the key itself. Safe on any thread once a table is installed.
QString localized(const QString& key);

namespace Localization {

// The table a locale gets: "ru" for every Russian locale, "en" for every other one.
QString languageFor(const QLocale& locale);

// Installs the application's table for the language of locale (the default locale, which
// follows the system's unless QLocale::setDefault changed it), replacing the one installed
// before, so that localized() and qsTrId() in QML answer in that language. Call after the
// application object exists; main thread only. False when the table could not be loaded,
// in which case keys show as themselves.
bool install(const QLocale& locale = QLocale());

// The language of the installed table ("ru" or "en"), empty when none is installed.
QString installedLanguage();

// Whether the installed table has a text for key.
bool hasText(const QString& key);

// The resource path of a language's compiled table (":/i18n/korvalent_<language>.qm").
QString tablePath(const QString& language);

}
