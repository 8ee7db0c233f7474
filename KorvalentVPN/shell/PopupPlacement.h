#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the popup goes: beside its anchor (the tray icon's place, or the cursor when the tray
// gives none), on the side away from the screen edge the anchor is nearest to (the edge its
// panel lies along): under it for a top panel, above it for a bottom panel, to its right for
// a left panel and to its left for a right panel; centred on the anchor along that edge, and
// always kept inside the screen's available area. Top and bottom win a tie with the sides.
QPoint popupPosition(const QRect& trayIcon, const QPoint& cursor, const QRect& available, const QSize& size);

// The window's size on a screen whose available area is `available`: `size` where it fits,
// else `size` scaled down uniformly, in whole pixels, to the largest that fits.
QSize fittedWindowSize(const QSize& size, const QSize& available);
