/*
 * Loads id-based translation tables from resources, keeps at most one installed together with its
 * language name, and looks texts up through Qt's translation system.
 */
#include "state/Localization.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace {
// The installed table; replaced by each install. Lives until the process ends, since the
// application object keeps a pointer to it.
std::unique_ptr<QTranslator>& installedTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
QString& installedLanguageName()
{
    static QString language;
    return language;
}
}

QString localized(const QString& key)
{
    // qtTrId takes a UTF-8 id; the byte array keeps that text alive during the call.
    const QByteArray id = key.toUtf8();
    return qtTrId(id.constData());
}

namespace Localization {

QString languageFor(const QLocale& locale)
{
    // Any Russian locale, e.g. ru_RU or ru_UA, maps to "ru"; every other language, unset included,
    // maps to "en".
    return locale.language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

QString tablePath(const QString& language)
{
    return QStringLiteral(":/i18n/korvalent_%1.qm").arg(language);
}

bool install(const QLocale& locale)
{
    const QString language = languageFor(locale);
    // The new table is loaded before the old one is removed, yet the old one goes either way:
    // after a failed load no table remains, and keys show as themselves.
    auto translator = std::make_unique<QTranslator>();
    const bool loaded = translator->load(tablePath(language));

    std::unique_ptr<QTranslator>& current = installedTranslator();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
        // Cleared with the table, so installedLanguage() never names a removed one.
        installedLanguageName().clear();
    }
    if (!loaded || !QCoreApplication::installTranslator(translator.get()))
        return false;
    // The translator is kept only after a successful install; on failure it is destroyed on
    // return.
    current = std::move(translator);
    installedLanguageName() = language;
    return true;
}

QString installedLanguage()
{
    return installedLanguageName();
}

bool hasText(const QString& key)
{
    const std::unique_ptr<QTranslator>& current = installedTranslator();
    if (!current)
        return false;
    // Looks up with no context, as qtTrId does; a null result means the table has no entry.
    return !current->translate(nullptr, key.toUtf8().constData()).isNull();
}

}
