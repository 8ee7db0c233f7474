#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The program: one QApplication, one running instance per user, the translations of the
// system language, and the AppDelegate that builds the tray and the popover.
class KorvalentVPNApp
{
public:
    static int run(int argc, char* argv[]);

    // The translation file (under `directory`) for the first of `uiLanguages` that has one;
    // English when none has; the empty text when there are no files.
    static QString translationFor(const QStringList& uiLanguages, const QString& directory);
    static void installTranslation();
};
