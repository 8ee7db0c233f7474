#include "Assets.h"

#include "platform/QmlShared.h"

#include <QFileInfo>
#include <QRegularExpression>

Assets* Assets::create(QQmlEngine*, QJSEngine*)
{
    static Assets* assets = new Assets; // stateless; lives until the process ends
    return qmlShared(*assets);
}

QString Assets::flagDirectory()
{
    return QStringLiteral("/usr/share/iso-flags-svg/country-squared");
}

QUrl Assets::flag(const QString& countryCode)
{
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    if (!twoLetters.match(countryCode).hasMatch())
        return {};
    const QString path = flagDirectory() + QLatin1Char('/') + countryCode.toLower() + QStringLiteral(".svg");
    if (!QFileInfo::exists(path))
        return {};
    return QUrl::fromLocalFile(path);
}

QString Assets::imagePath(const QString& name)
{
    static const QRegularExpression assetName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!assetName.match(name).hasMatch())
        return {};
    const QString path = QStringLiteral(":/qt/qml/Korvalent/resources/images/") + name + QStringLiteral(".svg");
    return QFileInfo::exists(path) ? path : QString();
}

QUrl Assets::image(const QString& name)
{
    const QString path = imagePath(name);
    if (path.isEmpty())
        return {};
    return QUrl(QStringLiteral("qrc") + path);
}
