#include "Fonts.h"

#include "platform/QmlShared.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Qt Quick turns point sizes into pixels with the primary screen's logical DPI; going
// through points keeps fractional pixel sizes that QFont::setPixelSize would round.
qreal pointsFor(qreal pixels)
{
    qreal dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    return pixels * 72.0 / dpi;
}

QFont::Weight weightOf(const QString& face)
{
    if (face.endsWith(QLatin1String("-Bold")))
        return QFont::Bold;
    if (face.endsWith(QLatin1String("-Medium")))
        return QFont::Medium;
    return QFont::Normal;
}

}

Fonts* Fonts::create(QQmlEngine*, QJSEngine*)
{
    static Fonts* fonts = new Fonts; // stateless; lives until the process ends
    return qmlShared(*fonts);
}

QString Fonts::roundedFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& candidate : {QStringLiteral("SF Pro Rounded"), QStringLiteral("Quicksand")}) {
            if (families.contains(candidate))
                return candidate;
        }
        return QStringLiteral("Quicksand");
    }();
    return family;
}

QFont Fonts::rounded(const QString& face, qreal size)
{
    QFont font(roundedFamily());
    font.setWeight(weightOf(face));
    font.setPointSizeF(pointsFor(size));
    return font;
}

QFont Fonts::system(qreal size, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPointSizeF(pointsFor(size));
    return font;
}
