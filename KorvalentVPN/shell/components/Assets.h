#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Image assets by name: our own artwork under resources/images/ and the country flags of
// the iso-flags-svg package.
class Assets : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Assets* create(QQmlEngine*, QJSEngine*);

    // The flag of a country code sent by the service. Only two ASCII letters name a flag (the
    // code becomes part of a file path); anything else, or a code without a flag file, gives
    // an empty URL and the image shows nothing.
    Q_INVOKABLE static QUrl flag(const QString& countryCode);
    // Our artwork by asset name ("logoSplash", "gradient", "AppIcon", "tray_icon_active", ...).
    Q_INVOKABLE static QUrl image(const QString& name);
    // The same as a resource path for C++ users (QIcon, QPixmap).
    static QString imagePath(const QString& name);

    static QString flagDirectory();
};
