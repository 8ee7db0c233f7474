#include "PopupPlacement.h"

#include <algorithm>

QPoint popupPosition(const QRect& trayIcon, const QPoint& cursor, const QRect& available, const QSize& size)
{
    const bool anchored = trayIcon.isValid() && !trayIcon.isEmpty();
    const QPoint anchor = anchored ? trayIcon.center() : cursor;
    const bool lowerHalf = anchor.y() > available.center().y();

    int x = anchor.x() - size.width() / 2;
    int y;
    if (anchored)
        y = lowerHalf ? trayIcon.top() - size.height() : trayIcon.bottom() + 1;
    else
        y = lowerHalf ? cursor.y() - size.height() : cursor.y();

    // Inside the available area; when the popup is larger, its top-left corner stays visible.
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
    return {x, y};
}
