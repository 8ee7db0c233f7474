/*
 * Checks the app's string tables against the Qt .ts translation sources and the compiled .qm
 * resources. readTable parses a .ts file into a map from message id to source text, translation
 * and finished flag, and tablesAgree and the install slots use that map as the expected text.
 * Localization::install picks a language from a locale and replaces the active table; localized,
 * hasText, Units and Strings::localizedFormat then read from it. Every slot shares that one global
 * installation, so each installs the language it needs, except the first, which runs before any
 * install.
 */
#include "state/Localization.h"
#include "state/StringFormat.h"
#include "state/Units.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#ifndef KORVALENT_TRANSLATIONS_DIR
#error "KORVALENT_TRANSLATIONS_DIR names the folder of the .ts files"
#endif

// The Russian and English tables: what they hold, how they are chosen and installed.
class tst_HelpersLocalization : public QObject
{
    Q_OBJECT

    struct Entry {
        // One message: the text of its source element and of its translation element.
        QString source;
        QString translation;
        // Stays true unless the translation element carries a type attribute; a message with no
        // translation element keeps this default and an empty translation.
        bool finished = true;
    };
    using Table = QMap<QString, Entry>;

    // Maps each message's id attribute to its Entry; a later message with the same id replaces the
    // earlier one, since QMap::insert overwrites. A file that cannot be opened gives an empty
    // table, which tablesAgree rejects.
    static Table readTable(const QString& language)
    {
        Table table;
        // The macro must expand to a string literal so that it joins the pattern at compile time;
        // %1 then takes the language, giving for example korvalent_ru.ts.
        QFile file(QStringLiteral(KORVALENT_TRANSLATIONS_DIR "/korvalent_%1.ts").arg(language));
        if (!file.open(QIODevice::ReadOnly))
            return table;
        QXmlStreamReader xml(&file);
        QString id;
        Entry entry;
        while (!xml.atEnd()) {
            xml.readNext();
            // Each message start resets the entry, so no field carries over from one message to
            // the next; the entry is stored only at the message end.
            if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
                id = xml.attributes().value(QLatin1String("id")).toString();
                entry = Entry();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
                // readElementText consumes the closing tag too, so the loop's next token comes
                // after it.
                entry.source = xml.readElementText();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
                // Any type attribute, such as the one Qt writes on an unfinished translation,
                // marks the entry unfinished.
                entry.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
                entry.translation = xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                table.insert(id, entry);
            }
        }
        // A parse error ends the loop early; only a warning is logged, and the messages read
        // before it are still returned.
        if (xml.hasError())
            qWarning() << language << xml.errorString();
        return table;
    }

    // The placeholders of a format, in order ("%@", "%2$@"); "%%" is no placeholder.
    static QStringList placeholders(const QString& text)
    {
        // "%%" is the first alternative, so it is consumed as a pair: in "%%@" the match takes
        // "%%" and resumes at "@", so no placeholder is found. Positional forms need a number from
        // 1 up, as in "%2$@"; "%lld" does not match at all.
        static const QRegularExpression re(QStringLiteral("%%|%(?:[1-9][0-9]*\\$)?@"));
        QStringList found;
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const QString p = it.next().captured();
            if (p != QLatin1String("%%"))
                found << p;
        }
        return found;
    }

    // Every localization key the screens, toasts and helpers name.
    static QStringList requiredKeys()
    {
        // The list is checked both against the installed tables and against the en .ts ids, so a
        // key named here but missing from the tables fails two slots.
        return {
            // messages handed to Toast
            "vpn.server.not.found", "choose.server", "vpn.configuration.success", "success", "fail",
            "eraseAcc", "error", "emailValidation", "signin.failed",
            // units
            "KB", "MB", "GB", "MS",
            // tabs, splash
            "tab.home", "tab.assistant", "tab.profile", "splash1", "splash2", "splash3", "splash4",
            "splash5", "splash6", "splash7", "splash8", "splash9", "splash10", "splash11", "splash12",
            "splash13", "splash14",
            // home, server list
            "CONNECTING", "CONNECTED", "DISCONNECTING", "DISCONNECTED", "ping", "download",
            "reportProblem", "servers", "country", "weight", "premium", "optimal", "optimal.desc",
            // support chat, report sheet
            "assistant", "online", "assistantHelloMessage", "typeMessage", "copy", "report",
            "chat.connecting", "chat.signInNeeded", "chat.notSent",
            "reportBanner0Title", "reportBanner0Description", "reportBanner1Title",
            "reportBanner1Description", "reportBanner2Title", "reportBanner2Description",
            "reportBanner3Title", "reportBanner3Description", "reportBanner4Title",
            "reportBanner4Description",
            // required update
            "kNewVersionAppMessage", "AppStore.", "kNewVersionAppUpdateNow", "Update",
            // profile, protocol chooser, sign-in
            "profile", "referal", "unlink", "logout", "deleteAccount", "dataWarning", "continue",
            "cancel", "loading", "appVersion", "googleSignIn", "emailSignIn", "qrAuthInfo1",
            "qrAuthInfo2", "qrAuthInfo3", "choose.encryption.protocol", "select.encryption.protocol",
            "change.encryption.protocol.warning", "Remove configuration", "emailInfo", "examplemail",
            "codeInfo", "code", "google.signin.openByHand",
            "google.signin.copyAddress", "google.signin.addressCopied", "google.signin.browserDidNotOpen",
            // referral
            "back", "Back", "pointsPerReferral", "%lld", "myCode", "discountDescription",
            "bonusBalance", "points", "withdrawRequest", "withdrawHistory",
        };
    }

private Q_SLOTS:
    void aKeyWithoutTextShowsTheKey()
    {
        // Before any table is installed, and after.
        QCOMPARE(localized(QStringLiteral("vpn.server.not.found")), QStringLiteral("vpn.server.not.found"));
        // Qt Test runs the slots in declaration order, so this is the first slot and nothing has
        // been installed yet.
        QVERIFY(Localization::installedLanguage().isEmpty());
        QVERIFY(Localization::install(QLocale(QLocale::English, QLocale::UnitedStates)));
        QCOMPARE(localized(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
        QVERIFY(!Localization::hasText(QStringLiteral("no.such.key")));
        QCOMPARE(localized(QString()), QString());
    }

    // Only the Russian language maps to ru, whatever its country; Ukrainian, other languages and
    // the C locale all fall back to en.
    void languageFor_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia) << "ru";
        QTest::newRow("ru_UA") << QLocale(QLocale::Russian, QLocale::Ukraine) << "ru";
        QTest::newRow("ru_KZ") << QLocale(QLocale::Russian, QLocale::Kazakhstan) << "ru";
        QTest::newRow("uk_UA") << QLocale(QLocale::Ukrainian, QLocale::Ukraine) << "en";
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "en";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "en";
        QTest::newRow("C") << QLocale::c() << "en";
    }
    void languageFor()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        QCOMPARE(Localization::languageFor(locale), expected);
    }

    void installSwitchesTheTable()
    {
        // The compiled tables must be in the Qt resources under :/i18n, the same path tablePath
        // builds from a language code.
        QVERIFY(QFile::exists(QStringLiteral(":/i18n/korvalent_en.qm")));
        QVERIFY(QFile::exists(QStringLiteral(":/i18n/korvalent_ru.qm")));
        QCOMPARE(Localization::tablePath(QStringLiteral("ru")), QStringLiteral(":/i18n/korvalent_ru.qm"));

        const Table en = readTable(QStringLiteral("en"));
        const Table ru = readTable(QStringLiteral("ru"));
        const QString key = QStringLiteral("vpn.server.not.found");

        QVERIFY(Localization::install(QLocale(QLocale::English, QLocale::UnitedKingdom)));
        QCOMPARE(Localization::installedLanguage(), QStringLiteral("en"));
        // The expected text comes from the .ts file, so this holds whatever the English wording
        // is; the next line also pins its opening.
        QCOMPARE(localized(key), en.value(key).translation);
        QVERIFY(localized(key).startsWith(QLatin1String("Couldn't connect")));
        // 1048576 bytes is 1024 × 1024, exactly 1 MB, shown with the English unit.
        QCOMPARE(Units{1048576}.humanReadable(), QStringLiteral("1 MB"));

        // A second install replaces the first rather than stacking on top of it.
        QVERIFY(Localization::install(QLocale(QLocale::Russian, QLocale::Russia)));
        QCOMPARE(Localization::installedLanguage(), QStringLiteral("ru"));
        QCOMPARE(localized(key), ru.value(key).translation);
        // 1536 bytes is 1.5 KB; the expected text shows it rounded to 2, with the Russian unit
        // from the ru table.
        QCOMPARE(Units{1536}.humanReadable(), QStringLiteral("2 КБ"));
        // appVersion has one placeholder, filled here with 1.2.3 inside the Russian wording.
        QCOMPARE(Strings::localizedFormat(QStringLiteral("appVersion"), {QStringLiteral("1.2.3")}),
                 QStringLiteral("Версия 1.2.3"));

        // German maps to en, so install still succeeds and brings the English table back rather
        // than keeping the Russian one.
        QVERIFY(Localization::install(QLocale(QLocale::German, QLocale::Germany)));
        QCOMPARE(localized(key), en.value(key).translation);
    }

    void everyInstalledKeyHasText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
    }
    void everyInstalledKeyHasText()
    {
        QFETCH(QString, language);
        // The locale is built from the bare language code, so the table chosen is the one
        // languageFor gives for that language.
        QVERIFY(Localization::install(QLocale(language)));
        for (const QString& key : requiredKeys()) {
            QVERIFY2(Localization::hasText(key), qPrintable(key));
            QVERIFY2(!localized(key).isEmpty(), qPrintable(key));
        }
    }

    void tablesAgree()
    {
        const Table en = readTable(QStringLiteral("en"));
        const Table ru = readTable(QStringLiteral("ru"));
        QVERIFY(!en.isEmpty());
        // QMap keys come back sorted, so equal lists mean both tables hold exactly the same ids.
        QCOMPARE(ru.keys(), en.keys());
        for (const QString& key : requiredKeys())
            QVERIFY2(en.contains(key), qPrintable(key));

        for (auto it = en.begin(); it != en.end(); ++it) {
            const QString& key = it.key();
            const Entry& e = it.value();
            // The keys were shown equal above, so this lookup always finds a Russian entry.
            const Entry& r = ru[key];
            QVERIFY2(e.finished && r.finished, qPrintable(key));
            // Trimming makes a translation of only blanks count as empty.
            QVERIFY2(!e.translation.trimmed().isEmpty() && !r.translation.trimmed().isEmpty(), qPrintable(key));
            // Both .ts files must carry the same source text for each id.
            QVERIFY2(e.source == r.source, qPrintable(key));
            // A format takes the same arguments in both languages and in the source text;
            // positional placeholders may be reordered, plain ones may not.
            auto sorted = [](QStringList l) { l.sort(); return l; };
            QVERIFY2(sorted(placeholders(e.translation)) == sorted(placeholders(r.translation)), qPrintable(key));
            QVERIFY2(sorted(placeholders(e.source)) == sorted(placeholders(e.translation)), qPrintable(key));
        }
    }

    void formatsTakeTheirArguments_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count"); // arguments the callers pass, every one used
        QTest::newRow("appVersion") << "appVersion" << 1;
        QTest::newRow("points") << "points" << 1;
        QTest::newRow("%lld") << "%lld" << 1;
        QTest::newRow("discountDescription") << "discountDescription" << 2;
        QTest::newRow("kNewVersionAppMessage") << "kNewVersionAppMessage" << 3;
    }
    void formatsTakeTheirArguments()
    {
        QFETCH(QString, key);
        QFETCH(int, count);
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ru")}) {
            // Each row is checked in both languages.
            QVERIFY(Localization::install(QLocale(language)));
            QVariantList args;
            for (int i = 0; i < count; ++i)
                args << QStringLiteral("<arg%1>").arg(i + 1);
            const QString text = Strings::localizedFormat(key, args);
            for (int i = 0; i < count; ++i)
                QVERIFY2(text.contains(QStringLiteral("<arg%1>").arg(i + 1)), qPrintable(language + ": " + text));
            // No percent sign may remain, so a placeholder left unfilled fails the row.
            QVERIFY2(!text.contains(QLatin1Char('%')), qPrintable(language + ": " + text));
        }
    }
};

QTEST_GUILESS_MAIN(tst_HelpersLocalization)
#include "tst_HelpersLocalization.moc"
