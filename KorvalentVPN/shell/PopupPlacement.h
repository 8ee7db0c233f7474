#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the popup goes: centred under the tray icon (above it when the panel is at the
// bottom of the screen), or at the cursor when the tray gives no geometry (the D-Bus tray
// gives none); always kept inside the screen's available area.
QPoint popupPosition(const QRect& trayIcon, const QPoint& cursor, const QRect& available, const QSize& size);
