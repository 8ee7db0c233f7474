#pragma once

#include "state/AccountRecords.h"
#include "state/ServerRecords.h"
#include "state/ServiceRecords.h"
#include "state/Tab.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The one app-wide state object. It holds what the screens show and what the controllers act
// on; the work lives in services.
//
// Change-effect rule: every write of a property that has a change effect runs that effect
// once, after the value is stored and observers were notified, whatever the path of the write
// (a setter, an in-place change through a `mutate...` call, a QML binding), and also when the
// new value equals the old one. The constructor runs no change effect.
//
// Main thread only. The effects of the connection status, the server choice and the sign-in
// state live in StoreVM_Status.cpp, StoreVM_Servers.cpp and StoreVM_Session.cpp.
class StoreVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Tab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(TunnelType tunnel READ tunnel WRITE setTunnel NOTIFY tunnelChanged)
    Q_PROPERTY(qint64 seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch WRITE setKillSwitch NOTIFY killSwitchChanged)
    Q_PROPERTY(bool obfs READ obfs WRITE setObfs NOTIFY obfsChanged)
    Q_PROPERTY(GroupServerDTO* selectedServer READ selectedServerObject WRITE setSelectedServerObject NOTIFY selectedServerChanged)
    Q_PROPERTY(QList<GroupServerDTO*> servers READ serverObjects NOTIFY serversChanged)
    Q_PROPERTY(QList<ServerDTO*> serversForOptimal READ serversForOptimalObjects NOTIFY serversForOptimalChanged)
    Q_PROPERTY(bool isOptimal READ isOptimal WRITE setIsOptimal NOTIFY isOptimalChanged)
    Q_PROPERTY(ServerDTO* optimalServer READ optimalServerObject WRITE setOptimalServerObject NOTIFY optimalServerChanged)
    Q_PROPERTY(bool hasAppUpdate READ hasAppUpdate NOTIFY appUpdateChanged)
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY userChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accessTokenChanged)
    Q_PROPERTY(QVariantList messages READ messageList NOTIFY messagesChanged)
    Q_PROPERTY(bool typing READ typing WRITE setTyping NOTIFY typingChanged)

public:
    // Connection status codes of the system VPN connection.
    enum Status { Invalid = 0, Disconnected = 1, Connecting = 2, Connected = 3, Reasserting = 4, Disconnecting = 5 };
    Q_ENUM(Status)

    // The tunnel kind of a profile that has stored none.
    static constexpr TunnelType defaultTunnel = TunnelType::openvpn;

    static StoreVM& shared();
    static StoreVM* create(QQmlEngine*, QJSEngine*);

    // 1 selectedTab: no effect.
    Tab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(Tab tab);

    // 2 tunnel: saveTunnelType.
    TunnelType tunnel() const { return m_tunnel; }
    void setTunnel(TunnelType tunnel);

    // 3 seconds, 4 timer: the connect time-out counter (StoreVM_Status.cpp).
    qint64 seconds() const { return m_seconds; }
    void setSeconds(qint64 seconds);
    QTimer* timer() const { return m_timer; }
    // Replaces the counter's timer; the one held before is stopped and deleted first.
    void setTimer(QTimer* timer);

    // 5 status: statusDidChange.
    int status() const { return m_status; }
    void setStatus(int status);

    // 6 killSwitch, 7 obfs: saveBool.
    bool killSwitch() const { return m_killSwitch; }
    void setKillSwitch(bool on);
    bool obfs() const { return m_obfs; }
    void setObfs(bool on);

    // 8 lastServerId: plain field.
    QString lastServerId;
    // Whether the connection coming up is an attempt the user started that has not reached
    // connected yet. Only such an attempt gives up at the connect time-out: a tunnel that was
    // up and is reconnecting or reasserting by itself is left to come back, with its kill
    // switch. Set by the VPN controller when the user starts an attempt, cleared when the
    // user stops it and at the first connected status.
    bool userAttemptPending = false;

    // 9 selectedServer: saveSelectedServer.
    GroupServerPtr selectedServer() const { return m_selectedServer; }
    void setSelectedServer(GroupServerPtr group);

    // 10 servers: serversDidSet. 11 serversForOptimal: restoreOptimalServer.
    const QList<GroupServerPtr>& servers() const { return m_servers; }
    void setServers(QList<GroupServerPtr> servers);
    const QList<ServerPtr>& serversForOptimal() const { return m_serversForOptimal; }
    void setServersForOptimal(QList<ServerPtr> servers);

    // 12 isOptimal: saveIsOptimal.
    bool isOptimal() const { return m_isOptimal; }
    void setIsOptimal(bool on);

    // 13 optimalServer: saveOptimalServer.
    ServerPtr optimalServer() const { return m_optimalServer; }
    void setOptimalServer(ServerPtr server);

    // 14 config: plain field.
    std::optional<SystemDataDTO> config;

    // 15 appUpdate: appUpdateDidSet.
    std::shared_ptr<AppUpdateDTO> appUpdate() const { return m_appUpdate; }
    void setAppUpdate(std::shared_ptr<AppUpdateDTO> update);

    // 16 infoScreens: infoScreensDidSet.
    const QList<InfoScreenDTO>& infoScreens() const { return m_infoScreens; }
    void setInfoScreens(QList<InfoScreenDTO> screens);

    // 17 user: userDidSet.
    const std::optional<UserDTO>& user() const { return m_user; }
    // The account whose chat `messages` holds: its user id in lower case, the empty text
    // without a user or an id. A write of the user record that names another account clears
    // the chat (messages and typing) at once; work started for the account before (a history
    // reply, a pushed message on its way in) compares this before it lands and is dropped
    // when it changed.
    QString chatOwner() const { return m_chatOwner; }
    void setUser(std::optional<UserDTO> user);
    // An in-place change of the user record; runs the effect like any write.
    void mutateUser(const std::function<void(std::optional<UserDTO>&)>& change);

    // 18 accessToken: accessTokenDidSet.
    QString accessToken() const { return m_accessToken; }
    // A token other than the one held is a new sign-in: the user record held (another
    // account's, or one left behind by a session that ended) is set aside first, with the
    // effect of a write of no record except that the chat channel goes on, so that nothing
    // of it (its chat, its channel topic, the cached record) serves the new token until the
    // record that token loads arrives.
    void setAccessToken(const QString& token);
    // Counts the changes of the token. Work started under one session (a user record or a
    // history on its way) compares it before it lands and is dropped when the token changed
    // meanwhile. The stored token's restoring at launch is no change: the cached record is
    // that token's.
    quint64 accessTokenSerial() const { return m_accessTokenSerial; }
    // While the stored token is still being read (a keyring may be asking the user to unlock
    // it; the interface runs on meanwhile). accessTokenRestored follows once it is known:
    // restored (without the change effect), or replaced by a newer write, which wins.
    bool isRestoringAccessToken() const { return m_restoringToken; }

    // 19 refreshToken: plain field, memory only.
    QString refreshToken;

    // 20 messages, 21 typing: no effect.
    const QList<MessageDTO>& messages() const { return m_messages; }
    void setMessages(QList<MessageDTO> messages);
    void mutateMessages(const std::function<void(QList<MessageDTO>&)>& change);
    bool typing() const { return m_typing; }
    void setTyping(bool typing);

    // Operations specified with the server choice and the sign-in state.
    Q_INVOKABLE void logout();
    void logoutCleanup();
    Q_INVOKABLE void switchToOptimalServer();
    void pingOptimalCandidates();
    void applyOptimalServer(ServerPtr choice);
    // The connect time-out counter's tick.
    void connectionTimeout();

    // QML views of the records.
    GroupServerDTO* selectedServerObject() const { return m_selectedServer.get(); }
    void setSelectedServerObject(GroupServerDTO* group);
    ServerDTO* optimalServerObject() const { return m_optimalServer.get(); }
    void setOptimalServerObject(ServerDTO* server);
    QList<GroupServerDTO*> serverObjects() const;
    QList<ServerDTO*> serversForOptimalObjects() const;
    bool hasAppUpdate() const { return m_appUpdate != nullptr; }
    QVariantMap userMap() const;
    bool isSignedIn() const { return !m_accessToken.isEmpty(); }
    QVariantList messageList() const;

    // Builds a fresh instance from the persisted settings (tests: after changing them).
    // Only for tests; the application uses shared().
    static void resetSharedForTests();

Q_SIGNALS:
    void selectedTabChanged();
    void tunnelChanged();
    void secondsChanged();
    void statusChanged();
    void killSwitchChanged();
    void obfsChanged();
    void selectedServerChanged();
    void serversChanged();
    void serversForOptimalChanged();
    void isOptimalChanged();
    void optimalServerChanged();
    void appUpdateChanged();
    void infoScreensChanged();
    void userChanged();
    void accessTokenChanged();
    void accessTokenRestored();
    void messagesChanged();
    void typingChanged();

private:
    StoreVM();

    // Change effects.
    void saveTunnelType();
    void saveBool(const QString& key, bool value);
    void saveIsOptimal();
    void appUpdateDidSet();
    void infoScreensDidSet();
    void statusDidChange();
    void saveSelectedServer();
    void saveOptimalServer();
    void serversDidSet();
    void restoreOptimalServer();
    // What the chat channel does when the record goes: stop, or (a new sign-in set the
    // record before it aside) go on and follow nobody.
    enum class ChannelOnNoRecord { stop, follow };
    void userDidSet(ChannelOnNoRecord onNoRecord = ChannelOnNoRecord::stop);
    static QString chatOwnerOf(const std::optional<UserDTO>& user);
    void accessTokenDidSet();
    void finishTokenRestore(const QString& token);

    Tab m_selectedTab = Tab::home;
    TunnelType m_tunnel = defaultTunnel;
    qint64 m_seconds = 0;
    QPointer<QTimer> m_timer;
    int m_status = Disconnected;
    bool m_killSwitch = false;
    bool m_obfs = false;
    GroupServerPtr m_selectedServer;
    QList<GroupServerPtr> m_servers;
    QList<ServerPtr> m_serversForOptimal;
    bool m_isOptimal = false;
    ServerPtr m_optimalServer;
    std::shared_ptr<AppUpdateDTO> m_appUpdate;
    QList<InfoScreenDTO> m_infoScreens;
    std::optional<UserDTO> m_user;
    QString m_chatOwner;
    QString m_accessToken;
    quint64 m_accessTokenSerial = 0;
    bool m_restoringToken = false;
    QList<MessageDTO> m_messages;
    bool m_typing = false;
};

// User-defaults keys of the app state.
namespace StoreKeys {
inline const QString tunnelType = QStringLiteral("tunnel_type");
inline const QString killSwitch = QStringLiteral("killswitch");
inline const QString obfs = QStringLiteral("obfs");
inline const QString isOptimal = QStringLiteral("isOptimal");
inline const QString selectedServer = QStringLiteral("kSelectedServer");
inline const QString accessToken = QStringLiteral("access_token");
}
