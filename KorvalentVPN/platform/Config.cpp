/*
 * Builds the process's settings from the compiled build values, each replaced by the environment
 * variable of the same name when that variable is set, and keeps one copy for the process's life.
 * It also decides, by scheme and host, whether a URL may be used.
 */
#include "platform/Config.h"

#include "BuildSettings.h"

#include <QHostAddress>

namespace {
QString setting(const char* name, const char* compiled)
{
    // A variable that is set but empty still wins, giving an empty setting rather than the
    // compiled value.
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return QString::fromUtf8(compiled);
}
}

Config Config::fromEnvironment()
{
    Config c;
    c.bundleId = setting("KORVALENT_BUNDLE_ID", BuildSettings::bundleId);
    const QString mirrors = setting("KORVALENT_CONFIG_MIRRORS", BuildSettings::configMirrors);
    // Empty parts between commas are dropped and each mirror is trimmed, so "a, b,,c" gives a, b
    // and c.
    for (const QString& m : mirrors.split(QLatin1Char(','), Qt::SkipEmptyParts))
        c.configMirrors << m.trimmed();
    c.chatWsUrl = setting("KORVALENT_CHAT_WS_URL", BuildSettings::chatWsUrl);
    c.qrWsUrl = setting("KORVALENT_QR_WS_URL", BuildSettings::qrWsUrl);
    c.supportUrl = setting("KORVALENT_SUPPORT_URL", BuildSettings::supportUrl);
    c.supportMessageUrl = setting("KORVALENT_SUPPORT_MESSAGE_URL", BuildSettings::supportMessageUrl);
    c.messengerUrl = setting("KORVALENT_MESSENGER_URL", BuildSettings::messengerUrl);
    c.updateUrl = setting("KORVALENT_UPDATE_URL", BuildSettings::updateUrl);
    c.associatedDomain = setting("KORVALENT_ASSOCIATED_DOMAIN", BuildSettings::associatedDomain);
    c.googleClientId = setting("KORVALENT_GOOGLE_CLIENT_ID", BuildSettings::googleClientId);
    c.googleClientSecret = setting("KORVALENT_GOOGLE_CLIENT_SECRET", BuildSettings::googleClientSecret);
    c.googleAuthorizeUrl = setting("KORVALENT_GOOGLE_AUTHORIZE_URL", BuildSettings::googleAuthorizeUrl);
    c.googleTokenUrl = setting("KORVALENT_GOOGLE_TOKEN_URL", BuildSettings::googleTokenUrl);
    c.googleUserinfoUrl = setting("KORVALENT_GOOGLE_USERINFO_URL", BuildSettings::googleUserinfoUrl);
    c.gaMeasurementId = setting("KORVALENT_GA_MEASUREMENT_ID", BuildSettings::gaMeasurementId);
    c.gaApiSecret = setting("KORVALENT_GA_API_SECRET", BuildSettings::gaApiSecret);
    c.gaEndpoint = setting("KORVALENT_GA_ENDPOINT", BuildSettings::gaEndpoint);
    c.vpnBackend = setting("KORVALENT_VPN_BACKEND", BuildSettings::vpnBackend);
    return c;
}

const Config& Config::instance()
{
    // A function-local static is initialised once, thread-safely, on the first call; later changes
    // to the environment are not seen, while tests can call fromEnvironment directly.
    static const Config config = fromEnvironment();
    return config;
}

QString Config::appVersion()
{
    return QString::fromUtf8(BuildSettings::appVersion);
}

bool Config::isAllowedUrl(const QUrl& url)
{
    // A relative URL, or one without a host, is refused before its scheme is looked at.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
    return false;
}
