/*
 * Turns hexadecimal colour text into a QColor: it trims non-alphanumeric characters from both ends
 * (a leading "#" or spaces), scans hex digits, then picks the channel layout from the trimmed
 * length. Color::create hands QML one shared instance.
 */
#include "Color.h"

#include "platform/QmlShared.h"

namespace {

bool isAlphanumeric(char32_t c)
{
    // Marks count too, so a combining mark at either end is kept rather than trimmed.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

}

QColor colorFromHex(const QString& text)
{
    const QList<uint> all = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = all.size();
    while (begin < end && !isAlphanumeric(all[begin]))
        ++begin;
    while (end > begin && !isAlphanumeric(all[end - 1]))
        --end;
    const QList<uint> trimmed = all.mid(begin, end - begin);

    // A hexadecimal scan from the start: an optional 0x prefix, then digits until the first
    // other character. Overflow saturates, as the usual scanners do.
    quint64 value = 0;
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows; otherwise the scan reads the 0 and
    // stops at the x.
    if (trimmed.size() >= 3 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')
        && hexDigit(trimmed[2]) >= 0)
        i = 2;
    for (; i < trimmed.size(); ++i) {
        const int digit = hexDigit(trimmed[i]);
        if (digit < 0)
            break;
        // Above 2^60 - 1 another shift by 4 would push digits out of the top, so the value sticks
        // at all ones.
        if (value > (~quint64(0) >> 4)) {
            value = ~quint64(0);
            continue;
        }
        value = (value << 4) | quint64(digit);
    }

    // Kept when the length is none of 3, 6 or 8.
    int r = 1, g = 1, b = 0, a = 1;
    switch (trimmed.size()) {
    case 3:
        // Each nibble is spread to a byte by times 17: "f0a" gives r 255, g 0, b 170.
        r = int((value >> 8) & 0xF) * 17;
        g = int((value >> 4) & 0xF) * 17;
        b = int(value & 0xF) * 17;
        a = 255;
        break;
    case 6:
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        a = 255;
        break;
    case 8:
        a = int((value >> 24) & 0xFF);
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    default:
        break;
    }
    return QColor::fromRgb(r, g, b, a);
}

Color* Color::create(QQmlEngine*, QJSEngine*)
{
    static Color* color = new Color; // stateless; lives until the process ends
    return qmlShared(*color);
}
