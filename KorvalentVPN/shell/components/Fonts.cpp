#include "Fonts.h"

#include "platform/QmlShared.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <optional>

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

// The rounded families in order of preference; the last is the Debian stand-in.
QStringList roundedCandidates()
{
    return {QStringLiteral("SF Pro Rounded"), QStringLiteral("Quicksand")};
}

// The desktop's default font, kept when the rounded faces become the application's default.
std::optional<QFont>& desktopFont()
{
    static std::optional<QFont> font;
    return font;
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
        const QStringList candidates = roundedCandidates();
        for (const QString& candidate : candidates) {
            if (families.contains(candidate))
                return candidate;
        }
        return candidates.last();
    }();
    return family;
}

Fonts::Face Fonts::installedFace(const QString& family, QFont::Weight weight)
{
    if (weight == QFont::Normal)
        return {family, weight};
    const QString styleName = weight == QFont::Bold ? QStringLiteral("Bold") : QStringLiteral("Medium");
    if (QFontDatabase::styles(family).contains(styleName))
        return {family, weight};
    // Debian installs some weights of a face as families of their own ("Quicksand Medium",
    // style Regular); asking the base family for that weight would fall back to Regular.
    const QString own = family + QLatin1Char(' ') + styleName;
    if (QFontDatabase::families().contains(own))
        return {own, weight};
    return {family, weight};
}

QFont Fonts::rounded(const QString& face, qreal size)
{
    // Looked up once per weight: the font database is slow to ask.
    static QHash<int, Face> resolved;
    const QFont::Weight weight = weightOf(face);
    auto found = resolved.constFind(weight);
    if (found == resolved.cend())
        found = resolved.insert(weight, installedFace(roundedFamily(), weight));
    QFont font(found->family);
    font.setWeight(found->weight);
    font.setPointSizeF(pointsFor(size));
    return font;
}

void Fonts::makeRoundedTheDefault()
{
    if (!desktopFont())
        desktopFont() = QGuiApplication::font();
    // A list of families is matched in order when first used, so the database is not read
    // now (that costs milliseconds before the first frame).
    QFont rounded = *desktopFont();
    rounded.setFamilies(roundedCandidates());
    QGuiApplication::setFont(rounded);
}

QFont Fonts::system(qreal size, bool bold)
{
    QFont font = desktopFont().value_or(QGuiApplication::font());
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPointSizeF(pointsFor(size));
    return font;
}
