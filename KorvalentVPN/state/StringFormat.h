#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Text helpers shared by the screens: clock text of a chat message's time and localized
// texts with arguments.
namespace Strings {

// The local wall-clock time "HH:mm" (24-hour, zero-padded) of a service timestamp such as
// "2024-03-05T14:07:09.123": the text before the first "." is read as UTC date and time
// ("yyyy-MM-ddTHH:mm:ss", nothing more). A text that does not read that way gives the current
// local time as "hh:mm" on a 12-hour clock (01..12). Uses the process's time zone (TZ).
QString toClockTime(const QString& timestamp);

// The text an argument of localizedFormat becomes: a signed integer (int, qint64) its decimal
// text; a double or float its shortest decimal text ("1.5", "2.0", "1e+16"); text unchanged;
// anything else, unsigned integers included, "(null)".
QString argumentText(const QVariant& value);

// The shortest text that reads back as value, with ".0" on whole numbers ("2.0"), exponent
// form below 1e-4 and from 1e16 on ("1e-05", "1e+16"); "inf", "-inf", "nan".
QString decimalText(double value);
QString decimalText(float value);

// Places the arguments into format: each "%@" takes the next argument in order, "%n$@" takes
// argument n (1-based), "%%" is a single "%". An argument that is missing reads as the empty
// text; any other "%" sequence is left as it stands.
QString format(const QString& format, const QStringList& arguments);

// The localized text of key (the key itself when it has none) with the arguments placed
// into it, each first turned into text by argumentText.
QString localizedFormat(const QString& key, const QVariantList& arguments);

}
