#pragma once

#include "platform/netext/VpnConfiguration.h"

#include <QObject>
#include <QString>
#include <memory>

class VpnConnection;

// One VPN configuration of this application: what it holds in memory, its saved copy in the
// VPN preferences (VpnPreferences), and its connection. Changes in memory reach the saved
// copy only through saveToPreferences; loadFromPreferences replaces the memory with the
// saved copy. Completions run later on the main thread, never inside the call, and are
// dropped when the manager is destroyed first. Main thread only.
//
// `sharedManager` is the personal-VPN configuration, which carries the system's own IKEv2
// client; TunnelProviderManager carries packet tunnels.
class VpnManager : public QObject
{
    Q_OBJECT
public:
    static VpnManager& sharedManager();
    // Replaces the shared manager with a fresh one that has loaded nothing (tests).
    static void resetSharedForTests();

    ~VpnManager() override;

    // The name of the saved configuration (its file in the preferences).
    QString identifier() const { return m_identifier; }

    QString localizedDescription() const { return m_record.localizedDescription; }
    void setLocalizedDescription(const QString& text) { m_record.localizedDescription = text; }
    const std::optional<VpnProtocol>& protocolConfiguration() const { return m_record.protocolConfiguration; }
    void setProtocolConfiguration(std::optional<VpnProtocol> protocol) { m_record.protocolConfiguration = std::move(protocol); }
    QList<OnDemandRule> onDemandRules() const { return m_record.onDemandRules; }
    void setOnDemandRules(const QList<OnDemandRule>& rules) { m_record.onDemandRules = rules; }
    bool isOnDemandEnabled() const { return m_record.onDemandEnabled; }
    void setOnDemandEnabled(bool on) { m_record.onDemandEnabled = on; }
    bool isEnabled() const { return m_record.enabled; }
    void setEnabled(bool on) { m_record.enabled = on; }

    VpnConnection& connection() const { return *m_connection; }

    // Replaces the settings in memory with the saved ones. Nothing saved (or a saved file
    // that does not parse) leaves the memory as it is and is no error; a file that cannot be
    // read is configurationReadWriteFailed.
    void loadFromPreferences(VpnCompletion completion);
    // Saves the settings in memory. Refused (configurationInvalid) without a protocol of this
    // manager's kind; configurationReadWriteFailed when the file cannot be written.
    void saveToPreferences(VpnCompletion completion = {});
    // Removes the saved configuration, stopping its tunnel first when one runs.
    void removeFromPreferences(VpnCompletion completion = {});

protected:
    VpnManager(QString identifier, QObject* parent = nullptr);
    // Whether this kind of manager carries that protocol.
    virtual bool acceptsProtocol(const VpnProtocol& protocol) const;
    void complete(VpnCompletion completion, std::optional<VpnError> error);

    VpnConfigurationRecord m_record;

private:
    QString m_identifier;
    VpnConnection* m_connection = nullptr;
};

// A packet-tunnel configuration run by a tunnel provider. Each has its own identifier; a
// new manager is unsaved until saveToPreferences.
class TunnelProviderManager : public VpnManager
{
    Q_OBJECT
public:
    TunnelProviderManager();

    using LoadAllCompletion =
        std::function<void(QList<std::shared_ptr<TunnelProviderManager>>, std::optional<VpnError>)>;
    // Every saved packet-tunnel configuration of this application, oldest first; an empty
    // list when there is none. Completes later on the main thread.
    static void loadAllFromPreferences(LoadAllCompletion completion);

    static inline const QString identifierPrefix = QStringLiteral("tunnel-");

protected:
    bool acceptsProtocol(const VpnProtocol& protocol) const override;

private:
    explicit TunnelProviderManager(QString identifier);
};
