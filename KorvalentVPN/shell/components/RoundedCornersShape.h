#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Which corners of a rectangle are rounded.
// An option set: QML combines them as `RectCorner.RectCorner.topLeft | RectCorner.RectCorner.topRight`
// (lower-case cases are reachable only through the enumeration's own name).
namespace RectCorners {
Q_NAMESPACE
QML_NAMED_ELEMENT(RectCorner)
enum class RectCorner { topLeft = 1, topRight = 2, bottomRight = 4, bottomLeft = 8, allCorners = 15 };
Q_ENUM_NS(RectCorner)
}
using RectCorner = RectCorners::RectCorner;

// A rectangle whose chosen corners are rounded with one radius, filled with `color`. The
// radius is used as given, not limited to half the side. Not animatable: a new radius or set
// of corners replaces the outline.
class RoundedCornersShape : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(int corners READ corners WRITE setCorners NOTIFY cornersChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit RoundedCornersShape(QQuickItem* parent = nullptr);

    // The outline for a rectangle, starting at the top-left corner and running clockwise.
    static QPainterPath path(const QRectF& rect, qreal radius, int corners);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    int corners() const { return m_corners; }
    void setCorners(int corners);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void radiusChanged();
    void cornersChanged();
    void colorChanged();

private:
    qreal m_radius = 0;
    int m_corners = int(RectCorner::allCorners);
    QColor m_color = Qt::black;
};
