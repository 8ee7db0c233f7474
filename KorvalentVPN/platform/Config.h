#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Settings of the build (BuildSettings.h), each overridable for local runs and tests by the
// environment variable of the same name. The environment is read once, at first use.
class Config
{
public:
    static const Config& instance();

    QString bundleId;          // KORVALENT_BUNDLE_ID
    QStringList configMirrors; // KORVALENT_CONFIG_MIRRORS (comma-separated)
    QString chatWsUrl;         // KORVALENT_CHAT_WS_URL
    QString qrWsUrl;           // KORVALENT_QR_WS_URL
    QString supportUrl;        // KORVALENT_SUPPORT_URL
    QString supportMessageUrl; // KORVALENT_SUPPORT_MESSAGE_URL
    QString messengerUrl;      // KORVALENT_MESSENGER_URL
    QString updateUrl;         // KORVALENT_UPDATE_URL
    QString associatedDomain;  // KORVALENT_ASSOCIATED_DOMAIN
    QString googleClientId;    // KORVALENT_GOOGLE_CLIENT_ID
    QString googleClientSecret; // KORVALENT_GOOGLE_CLIENT_SECRET
    QString googleAuthorizeUrl; // KORVALENT_GOOGLE_AUTHORIZE_URL
    QString googleTokenUrl;    // KORVALENT_GOOGLE_TOKEN_URL
    QString googleUserinfoUrl; // KORVALENT_GOOGLE_USERINFO_URL
    QString gaMeasurementId;   // KORVALENT_GA_MEASUREMENT_ID
    QString gaApiSecret;       // KORVALENT_GA_API_SECRET
    QString gaEndpoint;        // KORVALENT_GA_ENDPOINT
    QString vpnBackend;        // KORVALENT_VPN_BACKEND

    // The application version (the CMake project version).
    static QString appVersion();

    // Plain http/ws is accepted only for addresses on the loopback host 127.0.0.1; every
    // other address must use https/wss.
    static bool isAllowedUrl(const QUrl& url);

    // Builds the settings from the compiled defaults and the environment. Exposed for tests.
    static Config fromEnvironment();
};
