#include "PopupPlacement.h"

#include <algorithm>
#include <cmath>

QPoint popupPosition(const QRect& trayIcon, const QPoint& cursor, const QRect& available, const QSize& size)
{
    // The cursor is a point: the popup's edge goes on it rather than a pixel beside it.
    const bool anchored = trayIcon.isValid() && !trayIcon.isEmpty();
    const int left = anchored ? trayIcon.left() : cursor.x();
    const int top = anchored ? trayIcon.top() : cursor.y();
    const int right = anchored ? trayIcon.right() + 1 : cursor.x();
    const int bottom = anchored ? trayIcon.bottom() + 1 : cursor.y();
    const QPoint centre = anchored ? trayIcon.center() : cursor;

    // A panel lies outside the available area, so an icon on it is at a negative distance.
    const int toTop = top - available.top();
    const int toBottom = available.bottom() + 1 - bottom;
    const int toLeft = left - available.left();
    const int toRight = available.right() + 1 - right;
    const int toHorizontalEdge = std::min(toTop, toBottom);

    int x;
    int y;
    if (std::min(toLeft, toRight) < toHorizontalEdge) {
        x = toLeft <= toRight ? right : left - size.width();
        y = centre.y() - size.height() / 2;
    } else {
        x = centre.x() - size.width() / 2;
        y = toTop <= toBottom ? bottom : top - size.height();
    }

    // Inside the available area; when the popup is larger, its top-left corner stays visible.
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    y = std::max(available.top(), std::min(y, available.bottom() + 1 - size.height()));
    return {x, y};
}

QSize fittedWindowSize(const QSize& size, const QSize& available)
{
    if (size.isEmpty() || available.isEmpty())
        return size;
    if (size.width() <= available.width() && size.height() <= available.height())
        return size;
    const double scale = std::min(double(available.width()) / size.width(), double(available.height()) / size.height());
    return {std::min(available.width(), int(std::floor(size.width() * scale))),
            std::min(available.height(), int(std::floor(size.height() * scale)))};
}
