#include "state/StoreVM.h"

#include "api/ApiService.h"
#include "platform/NotificationCenter.h"
#include "state/AccessTokenStore.h"
#include "state/AnalyticsVM.h"
#include "state/CasheService.h"
#include "state/LoaderVM.h"
#include "vpn/VpnService.h"

#include <QTimer>

// The sign-in state: the cached user record, the persisted access token and logout.

QString StoreVM::chatOwnerOf(const std::optional<UserDTO>& user)
{
    return user && user->id ? user->id->toLower() : QString();
}

// Another account's record, or none (a new sign-in sets the record before it aside), takes
// over a chat that is that account's alone: the messages of the one before go before "run"
// points the chat channel at the new topic, and its history is asked for at once, also when
// the channel cannot come up.
void StoreVM::userDidSet(ChannelOnNoRecord onNoRecord)
{
    const QString owner = chatOwnerOf(m_user);
    if (owner != m_chatOwner) {
        m_chatOwner = owner;
        setTyping(false);
        setMessages({});
        if (!owner.isEmpty() && isSignedIn())
            ApiService::shared().getAssistantMessages();
    }
    if (!m_user) {
        // Without a record the channel stops; a new sign-in that set the record before it
        // aside keeps its channel instead: it leaves the old topic and follows nobody until
        // the new token's record arrives.
        const QString action = onNoRecord == ChannelOnNoRecord::follow ? QStringLiteral("run") : QStringLiteral("stop");
        NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), action}});
        CasheService::shared().user.remove();
    } else {
        NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});
        CasheService::shared().user.save(*m_user);
    }
}

// A token that the store is known to hold changes nothing; any other is stored and, unless
// it is empty, loads the account data of the new sign-in. A store that cannot be read is
// written all the same: a logout must remove the stored token or mark it stale, or the next
// start would sign the user back in.
void StoreVM::accessTokenDidSet()
{
    if (AccessTokenStore::holds(m_accessToken))
        return;
    AccessTokenStore::write(m_accessToken);
    if (!m_accessToken.isEmpty())
        ApiService::shared().fetchData(false);
}

// Signs out in two steps: at once the token goes (screens switch to their signed-out form)
// and a tunnel is stopped; 0.1 s later the user record, the refresh token and the chat go,
// unless a sign-in has brought a token meanwhile: those are the new session's by then (the new
// token has set the record before it aside already).
void StoreVM::logout()
{
    AnalyticsVM::shared().logEvent(QStringLiteral("log_out")); // still carries the user's id
    if (m_status != Disconnected)
        VpnService::shared().disconnect();
    LoaderVM::shared().setLoading(true);
    setAccessToken(QString());
    QTimer::singleShot(100, this, [this, session = m_accessTokenSerial] {
        if (m_accessTokenSerial == session)
            logoutCleanup();
    });
    QTimer::singleShot(300, &LoaderVM::shared(), [] { LoaderVM::shared().setLoading(false); });
}

void StoreVM::logoutCleanup()
{
    setUser(std::nullopt);
    refreshToken.clear();
    setMessages({});
}
