#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The outline of a chat bubble, filled with `color`: a rounded rectangle with a small tail
// whose tip reaches the bottom-left corner (`left`) or the bottom-right corner (`right`).
// The side without the tail has corners rounded over 20 along each edge; on the tail's side
// the edge is inset by 4. Not animatable: a new size or direction replaces the outline.
class ChatBubbleShape : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Direction direction READ direction WRITE setDirection NOTIFY directionChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    enum class Direction { left, right };
    Q_ENUM(Direction)

    explicit ChatBubbleShape(QQuickItem* parent = nullptr);

    // The outline in the item's own space (y down), one subpath from (25, h), closed back to
    // it by a straight segment along the bottom edge.
    static QPainterPath path(const QSizeF& size, Direction direction);

    Direction direction() const { return m_direction; }
    void setDirection(Direction direction);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void directionChanged();
    void colorChanged();

private:
    Direction m_direction = Direction::right;
    QColor m_color = Qt::black;
};
