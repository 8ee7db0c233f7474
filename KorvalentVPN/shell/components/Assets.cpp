#include "Assets.h"

#include "platform/QmlShared.h"

#include <QFileInfo>

#include <algorithm>

Assets* Assets::create(QQmlEngine*, QJSEngine*)
{
    static Assets* assets = new Assets; // stateless; lives until the process ends
    return qmlShared(*assets);
}

QString Assets::flagDirectory()
{
    return QStringLiteral("/usr/share/iso-flags-svg/country-squared");
}

namespace {
// Whether `text` is made only of ASCII letters, digits (when `digitsAndDashes`), '_' and '-':
// a name that stays one file name inside its folder. Checked by hand: a regular expression
// here would load PCRE2 at start for the tray's icon.
bool plainName(const QString& text, bool digitsAndDashes)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [digitsAndDashes](QChar c) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        return letter || (digitsAndDashes && ((u >= u'0' && u <= u'9') || u == u'_' || u == u'-'));
    });
}
}

QUrl Assets::flag(const QString& countryCode)
{
    if (countryCode.size() != 2 || !plainName(countryCode, false))
        return {};
    const QString path = flagDirectory() + QLatin1Char('/') + countryCode.toLower() + QStringLiteral(".svg");
    if (!QFileInfo::exists(path))
        return {};
    return QUrl::fromLocalFile(path);
}

QString Assets::imagePath(const QString& name)
{
    if (!plainName(name, true))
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
