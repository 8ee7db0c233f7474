/*
 * Paints a QImage centred in the item, scaled to fit while keeping its aspect ratio, and repaints
 * whenever setImage stores a new one.
 */
#include "account/PictureView.h"

#include <QPainter>

PictureView::PictureView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void PictureView::setImage(const QImage& image)
{
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void PictureView::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // For example, a 100×100 image in a 300×200 item is drawn at 200×200, starting at x 50.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    // A QR code keeps its hard edges.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_image);
}
