/*
 * Paints a country's flag from its vector file. Setting a code reloads the renderer and schedules
 * a repaint. paint scales the picture to cover the item, centres it and clips it to the circle
 * inscribed in the frame.
 */
#include "screens/FlagImage.h"

#include "shell/components/Assets.h"

#include <QPainter>
#include <QPainterPath>

FlagImage::FlagImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void FlagImage::setCountryCode(const QString& code)
{
    if (code == m_countryCode)
        return;
    m_countryCode = code;
    const QUrl file = Assets::flag(code);
    // With no flag for the code, loading empty data leaves the renderer invalid, so loaded() is
    // false and paint draws nothing.
    if (file.isEmpty())
        m_renderer.load(QByteArray());
    else
        m_renderer.load(file.toLocalFile());
    Q_EMIT countryCodeChanged();
    update();
}

void FlagImage::paint(QPainter* painter)
{
    if (!m_renderer.isValid() || width() <= 0 || height() <= 0)
        return;
    const QRectF frame(0, 0, width(), height());
    QSizeF picture = m_renderer.viewBoxF().size();
    // A file without a view box takes the frame's size, so the scaling below leaves it at 1:1.
    if (picture.isEmpty())
        picture = frame.size();
    // Aspect fill: scale until both sides cover the frame, centred; the clip cuts the rest.
    picture.scale(frame.size(), Qt::KeepAspectRatioByExpanding);
    // For example, a 60×40 picture in a 30×30 frame scales by 0.75 to 45×30 and starts at x = 15 −
    // 22.5 = −7.5.
    const QRectF target(frame.center().x() - picture.width() / 2, frame.center().y() - picture.height() / 2,
                        picture.width(), picture.height());
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // The diameter is the shorter side, so in a frame that is not square the circle also trims the
    // longer side.
    const qreal radius = qMin(frame.width(), frame.height()) / 2;
    circle.addEllipse(frame.center(), radius, radius);
    painter->setClipPath(circle);
    m_renderer.render(painter, target);
}
