/*
 * Table-driven checks of the stateless helpers: each _data slot lists inputs with the text
 * expected from them, and the matching slot passes one row at a time to Units, Bundle, Strings or
 * Tools. The clock tests change the process time zone through TZ. After every test, cleanup puts
 * back the zone saved in initTestCase and the C locale, so no row leaves a setting behind for the
 * next. Timestamps carry no zone, are read as UTC and are shown in the local zone.
 */
#include "platform/Config.h"
#include "state/Bundle.h"
#include "state/StringFormat.h"
#include "state/Tools.h"
#include "state/Units.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTime>
#include <ctime>
#include <limits>

// The stateless helpers: byte counts, the version, clock text, formats with arguments and
// the locale's country code. No translation is installed here, so every key shows as itself.
class tst_Helpers : public QObject
{
    Q_OBJECT

    QByteArray m_savedTz;

    static void setTimeZone(const char* tz)
    {
        // tzset makes the C library read TZ again; without it, local-time conversions would keep
        // the previous zone.
        qputenv("TZ", tz);
        tzset();
    }

private Q_SLOTS:
    void initTestCase() { m_savedTz = qgetenv("TZ"); }
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        // A null saved value means TZ was unset when the tests started, so it is removed again
        // rather than set to an empty value.
        if (m_savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTz);
        tzset();
    }

    void humanReadable_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << quint64(0) << "0 KB";
        // 1536 / 1024 = 1.5, which rounds up to 2.
        QTest::newRow("1536 rounds up") << quint64(1536) << "2 KB";
        // 2560 / 1024 = 2.5; a tie rounds to the even neighbour, 2, and not up to 3.
        QTest::newRow("2560: tie goes to even") << quint64(2560) << "2 KB";
        QTest::newRow("511 rounds to 0") << quint64(511) << "0 KB";
        // 1048575 bytes is just under 1 MB, so the unit stays KB; 1023.999 rounds to 1024, which
        // shows that the unit is chosen before rounding.
        QTest::newRow("1048575 is still KB") << quint64(1048575) << "1024 KB";
        QTest::newRow("1048576 is 1 MB") << quint64(1048576) << "1 MB";
        QTest::newRow("1073741823 is still MB") << quint64(1073741823) << "1024 MB";
        QTest::newRow("1073741824 is 1 GB") << quint64(1073741824) << "1 GB";
        // 5905580032 / 1073741824 = 5.5, which rounds to the even 6.
        QTest::newRow("5.5 GB") << quint64(5905580032) << "6 GB";
        // 2^64 − 1 bytes is just under 2^34 GB; GB is the largest unit, so the count grows to
        // 17179869184.
        QTest::newRow("largest count") << std::numeric_limits<quint64>::max() << "17179869184 GB";
    }
    void humanReadable()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(Units{bytes}.humanReadable(), expected);
    }

    void appVersionIsTheProjectVersion()
    {
        QCOMPARE(Bundle::appVersion(), std::optional<QString>(Config::appVersion()));
        // Two or three dot-separated groups of digits, with the patch number optional.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)?$")).match(*Bundle::appVersion()).hasMatch());
    }

    void toClockTime_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("timestamp");
        QTest::addColumn<QString>("expected");
        // POSIX zone texts need no zone database: "<+03>-3" is UTC+3.
        QTest::newRow("fraction dropped, UTC+3") << QByteArray("<+03>-3") << "2024-03-05T14:07:09.123" << "17:07";
        QTest::newRow("no fraction, UTC+3") << QByteArray("<+03>-3") << "2024-03-05T04:07:09" << "07:07";
        QTest::newRow("UTC") << QByteArray("UTC0") << "2024-03-05T09:05:00.5" << "09:05";
        // In POSIX zone text the sign is reversed, so "<-05>5" is UTC−5; 02:30 minus five hours is
        // 21:30 on the previous day.
        QTest::newRow("west of UTC, day before") << QByteArray("<-05>5") << "2024-03-05T02:30:00.000" << "21:30";
        // 23:59:59.9 plus 5:30 is 05:29:59.9; the minute is cut off, not rounded, so it shows
        // 05:29.
        QTest::newRow("half-hour zone") << QByteArray("<+0530>-5:30") << "2024-03-05T23:59:59.9" << "05:29";
        // Dots in front of the timestamp are stripped before parsing.
        QTest::newRow("leading dots skipped") << QByteArray("UTC0") << "..2024-03-05T14:07:09.1" << "14:07";
    }
    void toClockTime()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, timestamp);
        QFETCH(QString, expected);
        setTimeZone(tz.constData());
        QCOMPARE(Strings::toClockTime(timestamp), expected);
    }

    void toClockTimeFallsBackToNow_data()
    {
        QTest::addColumn<QString>("timestamp");
        // Input with a zone or an offset, missing parts, a blank in place of T, fields out of
        // range, or an invalid date such as 30 February never causes a failure; the current time
        // is shown instead.
        QTest::newRow("zone already given") << "2024-03-05T14:07:09Z";
        QTest::newRow("offset given") << "2024-03-05T14:07:09+03:00";
        QTest::newRow("empty") << "";
        QTest::newRow("dots only") << "...";
        QTest::newRow("date only") << "2024-03-05";
        QTest::newRow("no seconds") << "2024-03-05T14:07";
        QTest::newRow("blank separator") << "2024-03-05 14:07:09";
        QTest::newRow("month 13") << "2024-13-05T14:07:09";
        QTest::newRow("hour 24") << "2024-03-05T24:07:09";
        QTest::newRow("30 February") << "2024-02-30T14:07:09";
        QTest::newRow("text") << "yesterday";
    }
    void toClockTimeFallsBackToNow()
    {
        QFETCH(QString, timestamp);
        // A 12-hour clock: 15:04 reads 03:04, and midnight 12:xx.
        setTimeZone("<+03>-3");
        const auto twelveHour = [](const QTime& t) {
            const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
            return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
        };
        // The call sits between two readings of the clock, so the test still passes if the minute
        // changes during it.
        const QString before = twelveHour(QTime::currentTime());
        const QString text = Strings::toClockTime(timestamp);
        const QString after = twelveHour(QTime::currentTime());
        QVERIFY2(text == before || text == after, qPrintable(text));
        // The hour runs from 01 to 12, never 00 or 13 and above.
        QVERIFY(QRegularExpression(QStringLiteral("^(0[1-9]|1[0-2]):[0-5]\\d$")).match(text).hasMatch());
    }

    void argumentText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        // Signed integers of any width print in plain decimal.
        QTest::newRow("qint64") << QVariant(qint64(5)) << "5";
        QTest::newRow("negative int") << QVariant(-42) << "-42";
        QTest::newRow("qint64 max") << QVariant(std::numeric_limits<qint64>::max()) << "9223372036854775807";
        QTest::newRow("double 1.5") << QVariant(1.5) << "1.5";
        // A whole double keeps ".0", so a 2.0 value is not shown as the integer 2.
        QTest::newRow("whole double") << QVariant(2.0) << "2.0";
        QTest::newRow("double 0.1") << QVariant(0.1) << "0.1";
        // Widening 0.1f to double would show extra digits, so the float is printed from its own
        // shortest form.
        QTest::newRow("float 0.1 keeps its own shortest text") << QVariant(0.1f) << "0.1";
        QTest::newRow("negative double") << QVariant(-12.25) << "-12.25";
        QTest::newRow("large whole double") << QVariant(123456789.0) << "123456789.0";
        // Very large and very small values switch to exponent form with a sign and two digits,
        // while 0.0001 still prints plainly.
        QTest::newRow("1e16 in exponent form") << QVariant(1e16) << "1e+16";
        QTest::newRow("small in exponent form") << QVariant(0.00001) << "1e-05";
        QTest::newRow("0.0001 stays plain") << QVariant(0.0001) << "0.0001";
        QTest::newRow("zero") << QVariant(0.0) << "0.0";
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << "inf";
        QTest::newRow("text") << QVariant(QStringLiteral("a")) << "a";
        QTest::newRow("text with placeholder stays as is") << QVariant(QStringLiteral("%@")) << "%@";
        // Unsigned integers, bool, bytes and an invalid QVariant all print "(null)": only signed
        // integers, floating values and text are turned into text.
        QTest::newRow("unsigned") << QVariant(7u) << "(null)";
        QTest::newRow("unsigned 64") << QVariant(quint64(7)) << "(null)";
        QTest::newRow("bool") << QVariant(true) << "(null)";
        QTest::newRow("bytes") << QVariant(QByteArray("a")) << "(null)";
        QTest::newRow("invalid") << QVariant() << "(null)";
    }
    void argumentText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(Strings::argumentText(value), expected);
    }

    void format_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QStringList abc{"a", "b", "c"};
        QTest::newRow("in order") << "%@-%@-%@" << abc << "a-b-c";
        // n$ picks argument n counting from 1, so %3$@ is "c".
        QTest::newRow("positional") << "%3$@ %1$@ %2$@" << abc << "c a b";
        QTest::newRow("positional repeated") << "%1$@%1$@" << abc << "aa";
        QTest::newRow("fewer placeholders") << "only %@" << abc << "only a";
        QTest::newRow("missing argument is empty") << "%@ %@" << QStringList{"x"} << "x ";
        // A position with no matching argument inserts nothing.
        QTest::newRow("positional out of range") << "[%9$@]" << abc << "[]";
        QTest::newRow("percent escape") << "100%% %@" << abc << "100% a";
        // Anything other than %@, %n$@ with n of 1 or more, and %% passes through unchanged,
        // including %0$@ and a lone % at the end.
        QTest::newRow("other sequences kept") << "%d %s %0$@ %1$d %" << abc << "%d %s %0$@ %1$d %";
        // Inserted text is not scanned again, so the first argument "%@" appears as it is and the
        // second placeholder still gets "z".
        QTest::newRow("argument text not re-read") << "%@ %@" << QStringList{"%@", "z"} << "%@ z";
        QTest::newRow("no placeholders") << "plain" << abc << "plain";
    }
    void format()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(Strings::format(format, arguments), expected);
    }

    void localizedFormatUsesTheKeyWithoutATranslation()
    {
        // 5 (signed), "a" and 7 (unsigned) fill the format with "5", "a" and "(null)".
        QCOMPARE(Strings::localizedFormat(QStringLiteral("%@, %@, %@"), {QVariant(qint64(5)), QVariant(QStringLiteral("a")), QVariant(7u)}),
                 QStringLiteral("5, a, (null)"));
        // With no translation and no placeholders, the key comes back unchanged and the argument
        // is ignored.
        QCOMPARE(Strings::localizedFormat(QStringLiteral("no.such.key"), {QVariant(1)}), QStringLiteral("no.such.key"));
    }

    void countryCode_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia) << "RU";
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "GB";
        QTest::newRow("de_AT") << QLocale(QLocale::German, QLocale::Austria) << "AT";
        // The C locale has no territory, and the helper falls back to "EN".
        QTest::newRow("C locale has no territory") << QLocale::c() << "EN";
    }
    void countryCode()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        // setDefault changes what QLocale() returns for the helper; cleanup puts the C locale
        // back.
        QLocale::setDefault(locale);
        QCOMPARE(Tools::countryCode(), expected);
    }
};

QTEST_GUILESS_MAIN(tst_Helpers)
#include "tst_Helpers.moc"
