#include "platform/analytics/GoogleAnalytics.h"

#include "platform/Config.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QUuid>

// Events carry the device id and the user's id: their debug lines stay off unless asked for
// (QT_LOGGING_RULES="korvalent.analytics.debug=true").
Q_LOGGING_CATEGORY(lcAnalytics, "korvalent.analytics", QtInfoMsg)

namespace {
// Long enough for a slow link, short enough that a stuck request does not linger.
constexpr int transferTimeoutMs = 30000;
}

GoogleAnalytics& GoogleAnalytics::shared()
{
    static GoogleAnalytics* analytics = [] {
        const Config& config = Config::instance();
        return new GoogleAnalytics({config.gaEndpoint, config.gaMeasurementId, config.gaApiSecret});
    }(); // lives until the process ends
    return *analytics;
}

GoogleAnalytics::GoogleAnalytics(Settings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

void GoogleAnalytics::configure()
{
    if (m_configured)
        return;
    m_configured = true;
    if (m_settings.measurementId.isEmpty() || m_settings.apiSecret.isEmpty()) {
        qCDebug(lcAnalytics) << "no measurement id or API secret: events go to the debug log only";
        return;
    }
    QUrl url(m_settings.endpoint);
    if (!Config::isAllowedUrl(url)) {
        qCDebug(lcAnalytics) << "collect endpoint refused (https only): events go to the debug log only";
        return;
    }
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("measurement_id"), m_settings.measurementId);
    query.addQueryItem(QStringLiteral("api_secret"), m_settings.apiSecret);
    url.setQuery(query);
    m_collectUrl = url;
    // The manager runs HTTP on a thread of its own. It goes with the application object, so
    // that no request of it is still opening a connection while the process's exit handlers
    // destroy the network library's globals (this object itself lives until the process ends).
    m_network = new QNetworkAccessManager(QCoreApplication::instance());
}

GoogleAnalytics::~GoogleAnalytics()
{
    delete m_network;
}

bool GoogleAnalytics::isSending()
{
    configure();
    return !m_collectUrl.isEmpty();
}

QString GoogleAnalytics::clientId()
{
    UserDefaults& defaults = UserDefaults::standard();
    const auto stored = defaults.string(clientIdKey);
    if (stored && !stored->isEmpty())
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    defaults.setString(clientIdKey, id);
    return id;
}

void GoogleAnalytics::logEvent(const QString& name, const std::optional<QVariantMap>& parameters)
{
    configure();
    qCDebug(lcAnalytics).noquote() << "event" << name << (parameters ? *parameters : QVariantMap());
    Q_EMIT eventLogged(name, parameters ? QVariant(*parameters) : QVariant());
    if (m_collectUrl.isEmpty() || !m_network)
        return;

    QJsonObject event{{QStringLiteral("name"), name}};
    if (parameters)
        event.insert(QStringLiteral("params"), QJsonObject::fromVariantMap(*parameters));
    const QJsonObject body{
        {QStringLiteral("client_id"), clientId()},
        {QStringLiteral("events"), QJsonArray{event}},
    };

    QNetworkRequest request(m_collectUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The answer carries nothing we use; a failure is dropped.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
