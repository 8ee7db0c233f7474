/*
 * Paints a chat bubble. path() builds the outline from the current size and the tail side, and
 * paint fills it with the colour. The setters schedule a repaint only when the value really
 * changes.
 */
#include "ChatBubbleShape.h"

#include <QPainter>

ChatBubbleShape::ChatBubbleShape(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QPainterPath ChatBubbleShape::path(const QSizeF& size, Direction direction)
{
    const qreal w = size.width();
    const qreal h = size.height();
    QPainterPath p;
    // Left tail: the tip sits at x = 0 on the bottom edge. For w = 200, the straight top runs from
    // x = 21 to x = 180.
    if (direction == Direction::left) {
        p.moveTo(25, h);
        p.lineTo(w - 20, h);
        p.cubicTo(w - 8, h, w, h - 8, w, h - 20);
        p.lineTo(w, 20);
        p.cubicTo(w, 8, w - 8, 0, w - 20, 0);
        p.lineTo(21, 0);
        p.cubicTo(12, 0, 4, 8, 4, 20);
        p.lineTo(4, h - 11);
        p.cubicTo(4, h - 1, 0, h, 0, h);
        p.lineTo(-0.05, h - 0.01);
        p.cubicTo(4, h + 0.5, 8, h - 1, 11, h - 4);
        p.cubicTo(16, h, 20, h, 25, h);
    } else {
        p.moveTo(25, h);
        p.lineTo(20, h);
        p.cubicTo(8, h, 0, h - 8, 0, h - 20);
        p.lineTo(0, 20);
        p.cubicTo(0, 8, 8, 0, 20, 0);
        p.lineTo(w - 21, 0);
        p.cubicTo(w - 12, 0, w - 4, 8, w - 4, 20);
        p.lineTo(w - 4, h - 11);
        p.cubicTo(w - 4, h - 1, w, h, w, h);
        p.lineTo(w + 0.05, h - 0.01);
        p.cubicTo(w - 4, h + 0.5, w - 8, h - 1, w - 11, h - 4);
        p.cubicTo(w - 16, h, w - 20, h, w - 25, h);
    }
    p.closeSubpath();
    // With WindingFill, any spot where the outline overlaps itself stays filled, where the default
    // odd-even rule would leave it empty.
    p.setFillRule(Qt::WindingFill);
    return p;
}

void ChatBubbleShape::setDirection(Direction direction)
{
    // An equal value emits nothing and skips the repaint.
    if (m_direction == direction)
        return;
    m_direction = direction;
    Q_EMIT directionChanged();
    update();
}

void ChatBubbleShape::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void ChatBubbleShape::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The path is rebuilt from the current size on every paint, so a resize needs no cache to be
    // cleared.
    painter->fillPath(path(size(), m_direction), m_color);
}
