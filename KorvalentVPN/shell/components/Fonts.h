#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The faces of the interface. Screens name the rounded faces "SFProRounded-Regular",
// "-Medium" and "-Bold" at a design size in logical pixels (often a fraction such as
// 15 / 1.1); the face is used when installed and a rounded Debian face (Quicksand) of the
// same weight stands in otherwise, in whichever installed family holds that weight. The system face is the desktop's default at whole sizes.
class Fonts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Fonts* create(QQmlEngine*, QJSEngine*);

    // The font for a face name at `size` logical pixels; an unknown name gives the rounded
    // regular face.
    Q_INVOKABLE static QFont rounded(const QString& face, qreal size);
    Q_INVOKABLE static QFont system(qreal size, bool bold = false);

    // The family that stands in for the rounded faces on this machine.
    static QString roundedFamily();

    // Makes the rounded faces the application's default font, for whatever text names no
    // face of its own. Qt's text layout also consults the default font, which would load the
    // desktop's face (with its FreeType and HarfBuzz state) for a window that shows none of
    // it. Cheap: the font database is not read here. `system()` keeps the desktop's face.
    static void makeRoundedTheDefault();

    // Where this machine keeps `family` at `weight`: the family itself when it has that
    // style, else a family of its own named after the weight ("Quicksand Medium", whose one
    // style is registered at that weight), else the family at that weight as the font
    // matcher finds it.
    struct Face {
        QString family;
        QFont::Weight weight;
    };
    static Face installedFace(const QString& family, QFont::Weight weight);
};
