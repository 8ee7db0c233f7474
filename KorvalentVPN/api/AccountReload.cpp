#include "api/AccountReload.h"

#include "api/ApiService.h"
#include "platform/NetworkReachability.h"
#include "platform/QmlShared.h"
#include "state/StoreVM.h"

#include <QPointer>
#include <algorithm>

namespace {
AccountReload*& sharedSlot()
{
    static AccountReload* instance = nullptr;
    return instance;
}
}

AccountReload::AccountReload()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AccountReload::attempt);
}

AccountReload& AccountReload::shared()
{
    AccountReload*& slot = sharedSlot();
    if (!slot)
        slot = new AccountReload; // lives until the process ends
    return *slot;
}

AccountReload* AccountReload::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}

void AccountReload::resetSharedForTests()
{
    AccountReload*& slot = sharedSlot();
    if (slot)
        slot->deleteLater();
    slot = new AccountReload;
}

void AccountReload::setPausesForTests(int firstMs, int longestMs)
{
    m_firstPauseMs = firstMs;
    m_longestPauseMs = longestMs;
    m_pauseMs = firstMs;
}

void AccountReload::start()
{
    if (m_started)
        return;
    m_started = true;
    StoreVM& store = StoreVM::shared();
    connect(&store, &StoreVM::accessTokenChanged, this, &AccountReload::reconsider);
    connect(&store, &StoreVM::userChanged, this, &AccountReload::reconsider);
    // The power button without an account leads to the profile: both ask at once.
    connect(&store, &StoreVM::selectedTabChanged, this, [this] {
        if (StoreVM::shared().selectedTab() == Tab::profile)
            reloadNow();
    });
    m_reachability = NetworkReachability::create(this);
    m_reachability->whenUnreachable = [this] { m_networkLost = true; };
    m_reachability->whenReachable = [this] {
        if (!m_networkLost)
            return;
        m_networkLost = false;
        reloadNow();
    };
    m_reachability->startNotifier();
    reconsider();
}

bool AccountReload::accountMissing() const
{
    const StoreVM& store = StoreVM::shared();
    return store.isSignedIn() && !store.user();
}

// After every change of the token or the user record: nothing to do once the account is
// there or nobody is signed in; otherwise the next attempt waits its pause. A new sign-in
// loads its account itself, so the first attempt comes only after the first pause.
void AccountReload::reconsider()
{
    if (!accountMissing()) {
        m_timer.stop();
        m_pauseMs = m_firstPauseMs;
        setState(State::ready);
        return;
    }
    if (m_state == State::ready)
        setState(State::loading);
    if (!m_inFlight && !m_timer.isActive())
        m_timer.start(m_pauseMs);
}

void AccountReload::reloadNow()
{
    if (!accountMissing() || m_inFlight)
        return;
    m_timer.stop();
    attempt();
}

void AccountReload::attempt()
{
    if (!accountMissing() || m_inFlight)
        return;
    m_inFlight = true;
    setState(State::loading);
    QPointer<AccountReload> self(this);
    ApiService::shared().loadUser([self] {
        if (!self)
            return;
        self->m_inFlight = false;
        if (!self->accountMissing())
            return self->reconsider();
        self->setState(State::unreachable);
        self->m_pauseMs = std::min(self->m_pauseMs * 2, self->m_longestPauseMs);
        self->m_timer.start(self->m_pauseMs);
    });
}

QString AccountReload::statusText() const
{
    switch (m_state) {
    case State::ready:
        break;
    case State::loading:
        return qtTrId("loading");
    case State::unreachable:
        //: In place of the account's data while the service does not answer; retried by itself.
        return qtTrId("account.unreachable");
    }
    return QString();
}

void AccountReload::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}
