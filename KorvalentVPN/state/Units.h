#pragma once

#include <QString>
#include <QtGlobal>

// A byte count to be shown to the user.
struct Units {
    quint64 bytes = 0;

    // Up to 1048575 bytes in kilobytes, up to 1073741823 in megabytes, above that in gigabytes
    // (base 1024), as a whole number rounded to nearest, one blank, then the localized unit
    // ("KB", "MB", "GB"): 1536 bytes read "2 KB", 1048576 bytes "1 MB".
    QString humanReadable() const;
};
