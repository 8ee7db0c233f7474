#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// An sRGB colour from hexadecimal text: "RGB", "RRGGBB" or "AARRGGBB" (alpha first), with or
// without a leading "#" or "0x". Never fails: a text of any other length gives the
// near-transparent colour (1, 1, 0, 1) / 255, so a typo shows as "nothing" rather than as a
// wrong but plausible colour. Digits are read up to the first non-hex character, but the
// layout is chosen by the length of the whole trimmed text.
QColor colorFromHex(const QString& text);

// QML face of colorFromHex: `Color.fromHex("0f0f0f")`.
class Color : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Color* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QColor fromHex(const QString& text) const { return colorFromHex(text); }
};
