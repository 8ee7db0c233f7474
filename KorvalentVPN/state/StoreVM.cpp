/*
 * Implements the app-wide state object: a lazily built instance, its start-up from persisted
 * settings, and setters that store a value, emit its signal, then run its change effect. The
 * stored access token arrives through a callback, and m_restoringToken decides whether that late
 * value or a newer write wins. Small effects persist settings or post notifications. QML views
 * hand out raw pointers or variant maps built from the shared records.
 */
#include "state/StoreVM.h"

#include "platform/QmlShared.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "state/AccessTokenStore.h"
#include "state/CasheService.h"

#include <QQmlEngine>

namespace {
// A reference to one function-local pointer, so shared() and resetSharedForTests() replace the
// same instance.
StoreVM*& sharedSlot()
{
    static StoreVM* instance = nullptr;
    return instance;
}
}

StoreVM& StoreVM::shared()
{
    StoreVM*& slot = sharedSlot();
    if (!slot)
        slot = new StoreVM; // lives until the process ends
    return *slot;
}

StoreVM* StoreVM::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void StoreVM::resetSharedForTests()
{
    StoreVM*& slot = sharedSlot();
    if (slot) {
        // The old timer is stopped and released first. The old object lives on until deferred
        // deletion runs, while shared() already returns the new one.
        slot->setTimer(nullptr);
        slot->deleteLater();
    }
    slot = new StoreVM;
}

// Restores the persisted settings in the order "tunnel_type", "killswitch", "obfs",
// "isOptimal", the cached user, "access_token". Runs no change effect. The token comes last
// and may come later, without holding up the interface (isRestoringAccessToken).
StoreVM::StoreVM()
{
    UserDefaults& defaults = UserDefaults::standard();
    m_selectedTab = Tab::home;
    // Without a stored choice the tunnel kind is one that Linux carries: OpenVPN, whose
    // NetworkManager plugin most desktops have. A stored "StillPass" stays what it is.
    const std::optional<QString> tunnelText = defaults.string(StoreKeys::tunnelType);
    // Stored text that TunnelTypes does not recognise also falls back to defaultTunnel.
    m_tunnel = tunnelText ? TunnelTypes::fromRawValue(*tunnelText).value_or(defaultTunnel) : defaultTunnel;
    m_seconds = 0;
    m_status = Disconnected;
    m_killSwitch = defaults.boolValue(StoreKeys::killSwitch);
    m_obfs = defaults.boolValue(StoreKeys::obfs);
    // True is stored as the key's presence (saveIsOptimal writes "1" or removes it), so contains
    // decides, not the stored text.
    m_isOptimal = defaults.contains(StoreKeys::isOptimal);
    m_user = CasheService::shared().user.load();
    // Set directly rather than through setUser, so start-up clears no chat, posts nothing and
    // rewrites no cache.
    m_chatOwner = chatOwnerOf(m_user);
    // Raised before restore is called, so a callback that runs at once still finds the restore
    // open.
    m_restoringToken = true;
    AccessTokenStore::restore(this, [this](const QString& token) { finishTokenRestore(token); });
}

void StoreVM::finishTokenRestore(const QString& token)
{
    if (!m_restoringToken)
        return; // a newer token was written meanwhile
    m_restoringToken = false;
    // The restored token bypasses accessTokenDidSet and the serial, so restoring neither rewrites
    // the store, fetches data nor counts as a new session.
    if (token != m_accessToken) {
        m_accessToken = token;
        Q_EMIT accessTokenChanged();
    }
    // Emitted even when the token equals the one held (for example both empty), so waiters always
    // learn the restore ended.
    Q_EMIT accessTokenRestored();
}

void StoreVM::setSelectedTab(Tab tab)
{
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void StoreVM::setTunnel(TunnelType tunnel)
{
    m_tunnel = tunnel;
    Q_EMIT tunnelChanged();
    saveTunnelType();
}

void StoreVM::setSeconds(qint64 seconds)
{
    m_seconds = seconds;
    Q_EMIT secondsChanged();
}

void StoreVM::setTimer(QTimer* timer)
{
    // Passing the same timer again keeps it running; a QPointer reads as null once the timer is
    // deleted elsewhere.
    if (m_timer && m_timer != timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = timer;
}

void StoreVM::setStatus(int status)
{
    m_status = status;
    Q_EMIT statusChanged();
    // Runs after the signal, also when the status equals the old one.
    statusDidChange();
}

void StoreVM::setKillSwitch(bool on)
{
    m_killSwitch = on;
    Q_EMIT killSwitchChanged();
    saveBool(StoreKeys::killSwitch, on);
}

void StoreVM::setObfs(bool on)
{
    m_obfs = on;
    Q_EMIT obfsChanged();
    saveBool(StoreKeys::obfs, on);
}

void StoreVM::setSelectedServer(GroupServerPtr group)
{
    m_selectedServer = std::move(group);
    Q_EMIT selectedServerChanged();
    saveSelectedServer();
}

void StoreVM::setServers(QList<GroupServerPtr> servers)
{
    m_servers = std::move(servers);
    Q_EMIT serversChanged();
    serversDidSet();
}

void StoreVM::setServersForOptimal(QList<ServerPtr> servers)
{
    m_serversForOptimal = std::move(servers);
    Q_EMIT serversForOptimalChanged();
    restoreOptimalServer();
}

void StoreVM::setIsOptimal(bool on)
{
    m_isOptimal = on;
    Q_EMIT isOptimalChanged();
    saveIsOptimal();
}

void StoreVM::setOptimalServer(ServerPtr server)
{
    m_optimalServer = std::move(server);
    Q_EMIT optimalServerChanged();
    saveOptimalServer();
}

void StoreVM::setAppUpdate(std::shared_ptr<AppUpdateDTO> update)
{
    m_appUpdate = std::move(update);
    Q_EMIT appUpdateChanged();
    appUpdateDidSet();
}

void StoreVM::setInfoScreens(QList<InfoScreenDTO> screens)
{
    m_infoScreens = std::move(screens);
    Q_EMIT infoScreensChanged();
    infoScreensDidSet();
}

void StoreVM::setUser(std::optional<UserDTO> user)
{
    m_user = std::move(user);
    Q_EMIT userChanged();
    userDidSet();
}

void StoreVM::mutateUser(const std::function<void(std::optional<UserDTO>&)>& change)
{
    // Works on a copy and goes through setUser, so userDidSet compares the chat owner and persists
    // the record like any write.
    std::optional<UserDTO> user = m_user;
    change(user);
    setUser(std::move(user));
}

void StoreVM::setAccessToken(const QString& token)
{
    const bool restoring = m_restoringToken;
    const bool changed = token != m_accessToken;
    m_restoringToken = false;
    m_accessToken = token;
    // Only real changes count. Logout going from a token to "" bumps it once; a second empty write
    // does not, so logout's delayed cleanup still runs.
    if (changed)
        ++m_accessTokenSerial;
    // Set aside once the new token is held, so that the chat channel's "run" finds the user
    // signed in: it goes on and follows nobody until the new record comes.
    if (changed && !token.isEmpty() && m_user) {
        // Example: held "t1", new "t2" with a record: the record goes, the cache is removed, and
        // the channel posts "run" rather than "stop". An empty token keeps the record for
        // logoutCleanup.
        m_user.reset();
        Q_EMIT userChanged();
        userDidSet(ChannelOnNoRecord::follow);
    }
    Q_EMIT accessTokenChanged();
    // Runs even when the token is unchanged; AccessTokenStore::holds keeps that from rewriting.
    accessTokenDidSet();
    if (restoring)
        Q_EMIT accessTokenRestored();
}

void StoreVM::setMessages(QList<MessageDTO> messages)
{
    m_messages = std::move(messages);
    Q_EMIT messagesChanged();
}

void StoreVM::mutateMessages(const std::function<void(QList<MessageDTO>&)>& change)
{
    // Edits in place with no change effect, unlike mutateUser.
    change(m_messages);
    Q_EMIT messagesChanged();
}

void StoreVM::setTyping(bool typing)
{
    m_typing = typing;
    Q_EMIT typingChanged();
}

// --- small change effects ---

void StoreVM::saveTunnelType()
{
    UserDefaults::standard().setString(StoreKeys::tunnelType, TunnelTypes::rawValue(m_tunnel));
}

void StoreVM::saveBool(const QString& key, bool value)
{
    UserDefaults::standard().setBool(key, value);
}

void StoreVM::saveIsOptimal()
{
    // Presence of the key encodes true, matching the constructor's contains check.
    if (m_isOptimal)
        UserDefaults::standard().setString(StoreKeys::isOptimal, QStringLiteral("1"));
    else
        UserDefaults::standard().remove(StoreKeys::isOptimal);
}

void StoreVM::appUpdateDidSet()
{
    // A null update posts nothing.
    if (m_appUpdate)
        NotificationCenter::defaultCenter().post(Notifications::updateApp);
}

void StoreVM::infoScreensDidSet()
{
    // An empty list posts nothing.
    if (!m_infoScreens.isEmpty())
        NotificationCenter::defaultCenter().post(Notifications::showInfoScreens);
}

// --- QML views ---

void StoreVM::setSelectedServerObject(GroupServerDTO* group)
{
    // The pointer must belong to an object owned by a shared_ptr, as each one serverObjects hands
    // out is.
    setSelectedServer(group ? group->shared_from_this() : nullptr);
}

void StoreVM::setOptimalServerObject(ServerDTO* server)
{
    setOptimalServer(server ? server->shared_from_this() : nullptr);
}

// These raw pointers stay valid only while m_servers holds their records; serversChanged marks
// each replacement.
QList<GroupServerDTO*> StoreVM::serverObjects() const
{
    QList<GroupServerDTO*> list;
    list.reserve(m_servers.size());
    for (const auto& g : m_servers)
        list.append(g.get());
    return list;
}

QList<ServerDTO*> StoreVM::serversForOptimalObjects() const
{
    QList<ServerDTO*> list;
    list.reserve(m_serversForOptimal.size());
    for (const auto& s : m_serversForOptimal)
        list.append(s.get());
    return list;
}

QVariantMap StoreVM::userMap() const
{
    // Without a user, QML receives an empty map.
    return m_user ? m_user->toJson().toVariantMap() : QVariantMap();
}

QVariantList StoreVM::messageList() const
{
    QVariantList list;
    list.reserve(m_messages.size());
    for (const MessageDTO& m : m_messages) {
        QVariantMap map = m.toJson().toVariantMap();
        // toJson never writes the identifier, so it is added here as braceless text, telling rows
        // apart even when two messages share an id.
        map.insert(QStringLiteral("identifier"), m.identifier.toString(QUuid::WithoutBraces));
        list.append(map);
    }
    return list;
}
