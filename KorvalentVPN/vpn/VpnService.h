#pragma once

#include "platform/netext/VpnManager.h"
#include "state/ServerRecords.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;
struct Notification;

// The one controller of the machine's VPN for this application. It turns a press of the
// power button into a connection attempt of the chosen tunnel kind to the chosen server,
// stops the tunnel, removes the saved configurations, and mirrors every status change of a
// VPN connection into StoreVM::status. It owns two configurations: the packet tunnel
// (`tunnelManager`) that carries StillPass and OpenVPN through the tunnel provider, and the
// personal-VPN configuration (`manager`) that carries IKEv2.
//
// One attempt: status 2, the server (country road: asked from the service; optimal road:
// the optimal server), for OpenVPN that server's profile, then load, configure, save, load
// again and start; from there the
// connections' notifications take over. Its first failure writes status 1. Each attempt has
// an identity: a disconnect cancels the attempt under way and a new press supersedes it, and
// every pending step (a reply, a load, a save, the start) of an attempt that is no longer
// the current one does nothing.
//
// Main thread only: every completion (REST replies, preferences) arrives there.
class VpnService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The first use registers for the status notifications, loads the preferences, asks for
    // the tunnel provider's activation and takes over a tunnel that is already up.
    static VpnService& shared();
    static VpnService* create(QQmlEngine*, QJSEngine*);
    // Drops the shared instance and the personal-VPN manager; the next use starts afresh.
    static void resetSharedForTests();

    VpnManager* manager() const { return m_manager; }
    // Empty until the start-up load has completed, and for the whole run when it failed.
    TunnelProviderManager* tunnelManager() const { return m_tunnelManager.get(); }
    // Whether the packet tunnel or the IKEv2 tunnel is connected.
    Q_INVOKABLE bool hasConnectedTunnel() const;

    // The power button: stops a tunnel that is up or coming up, else starts an attempt. While
    // a kill-switch block of ours holds traffic, the service is out of reach: the tunnel is
    // brought back from what the system kept of it, signed in or not, or the user is told
    // that the block stops the connection and how to lift it.
    Q_INVOKABLE void connect();
    // Cancels the attempt under way, asks the tunnel of the current tunnel kind to stop and
    // turns its on-demand rule off in the saved configuration. Returns at once; the status
    // follows through the notifications, but for an attempt cancelled before its tunnel came
    // up: nothing will report that one, so the status returns to 1 here. Nothing else happens
    // while no packet-tunnel configuration is loaded.
    Q_INVOKABLE void disconnect();
    // Disconnects a connected tunnel, then 0.3 s later removes both saved configurations.
    Q_INVOKABLE void removeConfiguration();

    // --- Tunnel configurations and start options (VpnService_Tunnels.cpp) ---

    // Options for the current tunnel kind when it is not OpenVPN (whose options come from the
    // server's profile): the StillPass start options, or the IKEv2 carrier {"address",
    // "credentials"}. None when the server lacks what they need.
    std::optional<QVariantMap> makeConfiguration(const ServerDTO& server, const QString& login);
    static QVariantMap makeStillPassOptions(const QString& publicKey, const QString& address, qint64 port,
                                            const QString& login, const QString& obfsUid,
                                            const QString& obfsPubKey, bool obfs);
    using OptionsCompletion = std::function<void(std::optional<QVariantMap>)>;
    static void makeOpenVpnOptions(const QString& login, const QString& profile, const OptionsCompletion& completion);
    // The options as the tunnel takes them: text, integers, booleans and bytes. None when a
    // value is of any other kind.
    static std::optional<QVariantMap> toProviderOptions(const QVariantMap& options);
    // Saves the credentials as the IKEv2 password item first, and refers to it.
    IKEv2Protocol makeIKEv2Protocol(const QString& address, const QString& credentials);

    static inline const QString tunnelBundleIdentifier = QStringLiteral("com.quilmex.Korvalent.StillpassTunnel");
    static inline const QString groupIdentifier = QStringLiteral("group.com.quilmex.Korvalent");
    static inline const QString configurationName = QStringLiteral("Korvalent");

private:
    VpnService();

    void handleStatusChange(const Notification& notification);
    // The identity of an attempt; 0 is none.
    using Attempt = quint64;
    bool isCurrent(Attempt attempt) const { return attempt == m_attempt; }
    // `step` on the next turn of the event loop, if attempt is still the current one then.
    void onMainFor(Attempt attempt, std::function<void()> step);

    void handleServerForConnect(const ServerPtr& server, Attempt attempt);
    void serverForConnectFailed();
    void resumeBehindBlock();
    // The tunnel brought back behind the block has a new status: where it ended before it
    // was up, the other kind's is brought back instead, once, while the block still holds.
    // Its end (disconnected or invalid) is final for the resume: the state is forgotten
    // unless the other kind is coming up now. Whether that one is coming up.
    bool resumeOtherKind(VpnStatus status);
    void forgetResume();
    void applyOpenVpnOptions(const std::optional<QVariantMap>& options, const ServerPtr& server, Attempt attempt);
    void openVpnProfileFailed(const OptionsCompletion& completion);
    void setOnDemand(bool on);
    void loadTunnelManager(const QList<std::shared_ptr<TunnelProviderManager>>& managers,
                           const std::optional<VpnError>& error);
    void removeFromPreferences();
    void dispatchProtocol(const QVariantMap& options, Attempt attempt);
    VpnManager* currentManager() const;

    void configureTunnelProvider(const std::optional<VpnError>& error, const QVariantMap& options, Attempt attempt);
    void onTunnelProviderSaved(const std::optional<VpnError>& error, const QVariantMap& options, Attempt attempt);
    void startTunnelProvider(const QVariantMap& options);
    void configureIKEv2(const std::optional<VpnError>& error, const QVariantMap& options, Attempt attempt);
    void onIKEv2Saved(const std::optional<VpnError>& error, Attempt attempt);
    void startIKEv2();
    // The kill switch: connect on any interface, switched on by the setting of the moment.
    void writeOnDemand(VpnManager& manager);
    // Writes the status (its change effect runs).
    void setStatus(int status);
    // A step of this instance to run on the next turn of the event loop.
    void onMain(std::function<void()> work);

    QPointer<VpnManager> m_manager;
    std::shared_ptr<TunnelProviderManager> m_tunnelManager;
    // The current attempt: a new press and a disconnect each move it on.
    Attempt m_attempt = 0;
    // Behind the block: the tunnel brought back, while it is coming up or up (Disconnect stops
    // it, whichever kind it is), and the other kind's, tried should it end before it is up.
    // Every attempt starts without them, and the end of the tunnel brought back clears them:
    // a later attempt of the same kind never brings back the other kind's tunnel unasked.
    QPointer<VpnManager> m_resumed;
    QPointer<VpnManager> m_resumeNext;
};
