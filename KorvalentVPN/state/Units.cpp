#include "state/Units.h"

#include "state/Localization.h"

#include <cstdio>

QString Units::humanReadable() const
{
    double value = 0;
    const char* unit = nullptr;
    if (bytes <= 1048575ULL) {
        value = double(bytes) / 1024.0;
        unit = "KB";
    } else if (bytes <= 1073741823ULL) {
        value = double(bytes) / (1024.0 * 1024.0);
        unit = "MB";
    } else {
        value = double(bytes) / (1024.0 * 1024.0 * 1024.0);
        unit = "GB";
    }
    // "%.f" of the C library: no decimals, rounded to nearest (ties to even). The largest
    // count (2^64 - 1 bytes) is about 1.7e10 GB, far inside the buffer.
    char number[64];
    std::snprintf(number, sizeof number, "%.f", value);
    return QString::fromLatin1(number) + QLatin1Char(' ') + localized(QString::fromLatin1(unit));
}
