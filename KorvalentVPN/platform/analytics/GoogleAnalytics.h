#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class QNetworkAccessManager;

// Google Analytics for this desktop: the GA4 Measurement Protocol. Each event is one POST of
// {"client_id": ..., "events": [{"name": ..., "params": {...}}]} to the collect endpoint with
// the build's measurement id and API secret in the query. Without both, or with an endpoint
// that is not https (plain http only on 127.0.0.1), events only go to the debug log.
// Sending is fire-and-forget: a failed request is dropped without a word. Main thread only.
class GoogleAnalytics : public QObject
{
    Q_OBJECT
public:
    struct Settings {
        QString endpoint;
        QString measurementId;
        QString apiSecret;
    };

    // The instance the application uses, with the settings of the build.
    static GoogleAnalytics& shared();

    explicit GoogleAnalytics(Settings settings, QObject* parent = nullptr);
    ~GoogleAnalytics() override;

    // Called once at launch; events logged before it are still sent (it runs on first use).
    void configure();
    // Logs one event; `parameters` none sends the event without a parameter dictionary.
    void logEvent(const QString& name, const std::optional<QVariantMap>& parameters);

    // Whether events leave the machine (the settings name a usable endpoint).
    bool isSending();
    // The random id this installation reports as "client_id": made once and kept in the user
    // defaults. It is not the device identifier.
    QString clientId();

    static inline const QString clientIdKey = QStringLiteral("ga_client_id");

Q_SIGNALS:
    // Every logged event, sent or not; `parameters` is a QVariantMap, or invalid for an event
    // without a dictionary. For diagnostics and tests.
    void eventLogged(const QString& name, const QVariant& parameters);

private:
    Settings m_settings;
    bool m_configured = false;
    QUrl m_collectUrl; // empty: debug log only
    // Belongs to the application object (see configure()); gone after it.
    QPointer<QNetworkAccessManager> m_network;
};
