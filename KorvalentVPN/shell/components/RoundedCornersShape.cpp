/*
 * Paints a rectangle whose chosen corners are rounded. `path()` builds the outline from a corner
 * bit set and one radius. Each setter stores only a changed value, emits its signal and calls
 * `update()`. `paint()` then fills the outline at the item's current size and colour.
 */
#include "RoundedCornersShape.h"

#include <QPainter>

RoundedCornersShape::RoundedCornersShape(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath RoundedCornersShape::path(const QRectF& rect, qreal radius, int corners)
{
    const qreal x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom();
    const qreal r = radius;
    // `corners` is a bit set, so each flag is tested on its own; for example 5 (topLeft |
    // bottomRight) rounds those two corners and leaves the others square.
    const bool tl = corners & int(RectCorner::topLeft);
    const bool tr = corners & int(RectCorner::topRight);
    const bool br = corners & int(RectCorner::bottomRight);
    const bool bl = corners & int(RectCorner::bottomLeft);

    // Both sides of every corner are perpendicular, so the arc tangent to them with radius r
    // is the quarter circle whose tangent points lie r away from the corner.
    QPainterPath p;
    // The start sits r below the top when that corner is rounded, so the first arc begins where
    // the path already is. With rect 0,0,100,50 and r = 10, it starts at (0,10).
    p.moveTo(x0, tl ? y0 + r : y0);
    // Qt angles run counter-clockwise from three o'clock, so a sweep of -90 turns clockwise. Here
    // it goes from 180° to 90° in the box 0,0,20,20 and ends at (10,0).
    if (tl)
        p.arcTo(QRectF(x0, y0, 2 * r, 2 * r), 180, -90);
    p.lineTo(tr ? x1 - r : x1, y0);
    if (tr)
        p.arcTo(QRectF(x1 - 2 * r, y0, 2 * r, 2 * r), 90, -90);
    p.lineTo(x1, br ? y1 - r : y1);
    if (br)
        p.arcTo(QRectF(x1 - 2 * r, y1 - 2 * r, 2 * r, 2 * r), 0, -90);
    p.lineTo(bl ? x0 + r : x0, y1);
    if (bl)
        p.arcTo(QRectF(x0, y1 - 2 * r, 2 * r, 2 * r), 270, -90);
    p.closeSubpath();
    p.setFillRule(Qt::WindingFill);
    return p;
}

void RoundedCornersShape::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedCornersShape::setCorners(int corners)
{
    if (m_corners == corners)
        return;
    m_corners = corners;
    Q_EMIT cornersChanged();
    update();
}

void RoundedCornersShape::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void RoundedCornersShape::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The outline is rebuilt from `width()` and `height()` at every paint, so a resize reshapes it
    // with no stored path to refresh.
    painter->fillPath(path(QRectF(0, 0, width(), height()), m_radius, m_corners), m_color);
}
