#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The system symbols and tab icons the screens name, drawn from the Material Design icon
// font by ligature name. One table maps each name to a glyph; names ending in ".circle.fill"
// also carry an inner glyph, drawn over a disc when a screen asks for two colours (the
// palette rendering of a symbol: primary for the mark, secondary for the disc).
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
public:
    struct Glyph {
        QString ligature;      // the whole symbol in one colour
        QString innerLigature; // the mark alone, for the two-colour form; empty when none
    };

    static std::optional<Glyph> lookup(const QString& name);
    // Every name of the table, for tests and tools.
    static QStringList names();
    // The icon font's family; registered from the Debian package's file when fontconfig
    // does not already know it.
    static QString fontFamily();

    static Symbols* create(QQmlEngine*, QJSEngine*);

    QString family() const { return fontFamily(); }
    // The ligature of the symbol, or the empty text for a name the table does not hold (the
    // symbol then draws nothing, as a missing image would).
    Q_INVOKABLE QString ligature(const QString& name) const;
    Q_INVOKABLE QString innerLigature(const QString& name) const;
};
