/*
 * Opens the configured support and update pages with the desktop's URL handler. Each address must
 * first parse strictly, have an http or https scheme and pass Config::isAllowedUrl.
 */
#include "screens/ExternalLinks.h"

#include "platform/QmlShared.h"
#include "platform/Config.h"

#include <QDesktopServices>
#include <QUrl>

ExternalLinks* ExternalLinks::create(QQmlEngine*, QJSEngine*)
{
    static ExternalLinks* links = new ExternalLinks; // stateless; lives until the process ends
    return qmlShared(*links);
}

bool ExternalLinks::openSupportPage()
{
    return open(Config::instance().supportMessageUrl);
}

bool ExternalLinks::openUpdatePage()
{
    return open(Config::instance().updateUrl);
}

bool ExternalLinks::isWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Lower-cased, so "HTTPS" or "Http" pass this check as well.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    return Config::isAllowedUrl(url);
}

bool ExternalLinks::open(const QString& address)
{
    if (!isWebAddress(address))
        return false;
    // Uses the same strict parse as the check; the result is the desktop handler's own answer.
    return QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}
