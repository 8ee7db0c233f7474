/*
 * Implements the Strings helpers. toClockTime reads a service timestamp through parseInternetUtc
 * and pads the hour and minute with twoDigits. decimalText lays numbers out through shortestText,
 * which builds on std::to_chars. localizedFormat turns each argument into text with argumentText,
 * then hands the localized key and those texts to format, which walks the pattern once, character
 * by character. Only the compiled regular expression outlives a call.
 */
#include "state/StringFormat.h"

#include "state/Localization.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Pads to a width of two with '0', so 7 gives "07"; a number of three or more digits is kept
// whole.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The UTC moment of "yyyy-MM-ddTHH:mm:ssZ", the internet date-time form with a "Z" zone
// and no fraction; nothing else is accepted.
std::optional<QDateTime> parseInternetUtc(const QString& text)
{
    // Static, so the pattern is compiled once; the ^ and $ anchors make any extra text, such as a
    // fraction or an offset, fail the match.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern lets through any two digits, so QDate and QTime reject impossible values such as
    // month 13 or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// Lays out the shortest round-trip digits of a finite, non-zero value.
template <typename Float>
QString shortestText(Float value, Float exponentFrom)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest scientific form, e.g. "-1.2345e+02": the digits and the decimal exponent.
    char buffer[64];
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // value, e.g. 123.45 gives "1.2345e+02".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (result.ec != std::errc())
        return QStringLiteral("nan");
    const std::string sci(buffer, result.ptr);
    const bool negative = sci.front() == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    // Keeps only the digits, without the sign or the point: "1.2345e+02" gives digits "12345" and
    // exponent 2.
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if (sci[i] != '.')
            digits += sci[i];
    }
    const int exponent = std::stoi(sci.substr(e + 1));

    std::string out = negative ? "-" : "";
    const Float magnitude = std::fabs(value);
    // Exponent form, e.g. 1e16 gives digits "1" and exponent 16, so "1e+16"; 1e-5 gives "1e-05"
    // because %02d pads the exponent.
    if (magnitude < Float(1e-4) || magnitude >= exponentFrom) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // Below 1, e.g. 0.00123 has digits "123" and exponent -3, so it becomes "0." + "00" +
        // "123".
        out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    } else {
        const std::size_t whole = std::size_t(exponent) + 1;
        // whole is the number of digits before the point. For 123.45, exponent 2 gives whole 3, so
        // "123.45"; 2.0 gives "2.0"; 1500 has digits "15" and whole 4, so "1500.0".
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

}

namespace Strings {

QString toClockTime(const QString& timestamp)
{
    // "2024-03-05T14:07:09.123" gives "2024-03-05T14:07:09" as its first piece, and the "Z"
    // appended makes it the UTC form that parseInternetUtc accepts.
    const QStringList pieces = timestamp.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        if (const auto moment = parseInternetUtc(pieces.first() + QLatin1Char('Z'))) {
            const QTime local = moment->toLocalTime().time();
            return twoDigits(local.hour()) + QLatin1Char(':') + twoDigits(local.minute());
        }
    }
    const QTime now = QTime::currentTime();
    // On the 12-hour fallback, hours 0 and 12 both read 12 and hour 13 reads 01.
    const int hour12 = now.hour() % 12 == 0 ? 12 : now.hour() % 12;
    return twoDigits(hour12) + QLatin1Char(':') + twoDigits(now.minute());
}

QString decimalText(double value)
{
    return shortestText<double>(value, 1e16);
}

QString decimalText(float value)
{
    return shortestText<float>(value, 1e16f);
}

QString argumentText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    // Long and LongLong go through toLongLong, so 64-bit values keep all their digits.
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return decimalText(value.toDouble());
    case QMetaType::Float:
        return decimalText(value.toFloat());
    case QMetaType::QString:
        return value.toString();
    default:
        return QStringLiteral("(null)");
    }
}

QString format(const QString& format, const QStringList& arguments)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0; // the argument the next "%@" takes
    // An index outside the list, for example a "%@" beyond the last argument, gives the empty text
    // instead of failing.
    const auto argument = [&](qsizetype index) {
        return index >= 0 && index < arguments.size() ? arguments.at(index) : QString();
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A "%" as the last character has nothing after it to pair with and is copied as it
        // stands.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar n = format.at(i + 1);
        if (n == QLatin1Char('@')) {
            out += argument(next++);
            ++i;
        } else if (n == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (n >= QLatin1Char('1') && n <= QLatin1Char('9')) {
            qsizetype j = i + 1;
            qsizetype position = 0;
            // Reading stops once position reaches 1000, so at most four digits are taken. For
            // "%12345$@" the '5' is not "$", so the "%" is copied and the digits follow as plain
            // text.
            while (j < format.size() && format.at(j) >= QLatin1Char('0') && format.at(j) <= QLatin1Char('9')
                   && position < 1000)
                position = position * 10 + (format.at(j++).unicode() - '0');
            // Only digits followed by "$@" select an argument: with ["a","b"], "%2$@" gives "b"
            // and leaves the "%@" counter where it was. "%2d" copies the "%" and then the rest as
            // plain text.
            if (j + 1 < format.size() && format.at(j) == QLatin1Char('$') && format.at(j + 1) == QLatin1Char('@')) {
                out += argument(position - 1);
                i = j + 1;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString localizedFormat(const QString& key, const QVariantList& arguments)
{
    // Every argument, whatever its type, becomes exactly one text, so the positions in the pattern
    // match the order of the arguments.
    QStringList texts;
    texts.reserve(arguments.size());
    for (const QVariant& a : arguments)
        texts << argumentText(a);
    return format(localized(key), texts);
}

}
