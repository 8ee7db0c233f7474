#include "api/ApiService.h"

#include "state/Bundle.h"
#include "state/StoreVM.h"
#include "state/Tools.h"

// The start-up load: what the service knows at launch, and the account data after every
// sign-in. Nothing waits for anything: each request goes out on its own (discovering the
// base address first when needed) and its reply is written into the state on the event loop
// in the order the replies arrive.

namespace {
template <typename T>
std::function<void(int, T)> ignoreReply()
{
    return [](int, T) {};
}
void ignoreFailure(int) {}
}

void ApiService::fetchData(bool full)
{
    if (full) {
        checkRequiredUpdate();
        request<SystemDataDTO>(QStringLiteral("/api/v1/system/"), QStringLiteral("GET"), std::nullopt, std::nullopt, false,
            [this](int, SystemDataDTO config) {
                onMain([config] { StoreVM::shared().config = config; });
            },
            ignoreFailure);
        request<QList<GroupServerPtr>>(QStringLiteral("/api/v2/server/"), QStringLiteral("GET"), std::nullopt, std::nullopt, false,
            [this](int, QList<GroupServerPtr> groups) {
                onMain([groups] {
                    StoreVM& store = StoreVM::shared();
                    store.setServers(store.servers() + groups);
                });
            },
            ignoreFailure);
        request<QList<ServerPtr>>(QStringLiteral("/api/v1/server/"), QStringLiteral("GET"), std::nullopt, std::nullopt, false,
            [this](int, QList<ServerPtr> servers) {
                onMain([servers] { StoreVM::shared().setServersForOptimal(servers); });
            },
            ignoreFailure);
        request<QList<GroupServerPtr>>(QStringLiteral("/api/v2/server/free"), QStringLiteral("GET"), std::nullopt, std::nullopt, false,
            [this](int, QList<GroupServerPtr> groups) {
                // Marked before anyone else holds them.
                for (const GroupServerPtr& group : groups)
                    group->setType(GroupServerDTO::ServerType::free);
                onMain([groups] {
                    StoreVM& store = StoreVM::shared();
                    store.setServers(store.servers() + groups);
                });
            },
            ignoreFailure);
    }
    request<Empty>(QStringLiteral("/api/v1/system/init-application"), QStringLiteral("POST"),
                   QJsonObject{{QStringLiteral("locale"), Tools::countryCode()}}, std::nullopt, true,
                   ignoreReply<Empty>(), ignoreFailure);
    request<QList<InfoScreenDTO>>(QStringLiteral("/api/v1/info-screen/"), QStringLiteral("GET"), std::nullopt, std::nullopt, true,
        [this](int, QList<InfoScreenDTO> screens) {
            onMain([screens] { StoreVM::shared().setInfoScreens(screens); });
        },
        ignoreFailure);
    const quint64 session = StoreVM::shared().accessTokenSerial();
    request<UserDTO>(QStringLiteral("/api/v1/user/me"), QStringLiteral("GET"), std::nullopt, std::nullopt, true,
                     [this, session](int status, UserDTO user) { onUserLoaded(session, status, user); },
                     [this, session](int status) { onUserFailed(session, status); });
    request<QList<CompaniesDTO>>(QStringLiteral("/api/v1/user/companies"), QStringLiteral("GET"), std::nullopt, std::nullopt, true,
                                 ignoreReply<QList<CompaniesDTO>>(), ignoreFailure);
    getAssistantMessages();
}

void ApiService::loadUser(std::function<void()> done)
{
    // Queued after the closures that store the outcome, so it sees their effect.
    const auto finish = [this, done] { onMain(done); };
    const quint64 session = StoreVM::shared().accessTokenSerial();
    request<UserDTO>(QStringLiteral("/api/v1/user/me"), QStringLiteral("GET"), std::nullopt, std::nullopt, true,
                     [this, finish, session](int status, UserDTO user) {
                         onUserLoaded(session, status, user);
                         finish();
                     },
                     [this, finish, session](int status) {
                         onUserFailed(session, status);
                         finish();
                     },
                     finish);
}

// Only a 200 whose body decodes names a required update; {} does too.
void ApiService::checkRequiredUpdate()
{
    request<std::shared_ptr<AppUpdateDTO>>(QStringLiteral("/api/v1/required-update/"), QStringLiteral("GET"), std::nullopt,
        QueryItems{{QStringLiteral("version"), Bundle::appVersion().value_or(QString())}}, false,
        [this](int status, std::shared_ptr<AppUpdateDTO> update) {
            if (status != 200)
                return;
            onMain([update] { StoreVM::shared().setAppUpdate(update); });
        },
        ignoreFailure);
}

// Only the service's word that the session is not valid signs the user out: 401 (no valid
// token: expired, revoked, or the account was closed) and 403 (the account may no longer use
// the service). Anything else (no reply, a 5xx, any other answer) keeps the session, the
// tunnel and the cached user; the next load asks again.
bool ApiService::sessionRefused(int status)
{
    return status == 401 || status == 403;
}

// Both speak for the session that asked: once another token is held (a new sign-in, a
// logout) the record is not its account's and the refusal not its word.
void ApiService::onUserLoaded(quint64 session, int status, const UserDTO& user)
{
    if (status != 200 && !sessionRefused(status))
        return;
    onMain([session, status, user] {
        if (StoreVM::shared().accessTokenSerial() != session)
            return;
        if (status == 200)
            StoreVM::shared().setUser(user);
        else
            StoreVM::shared().logout();
    });
}

// A reply that does not decode, or none at all, signs out only when its status refuses the
// session.
void ApiService::onUserFailed(quint64 session, int status)
{
    if (!sessionRefused(status))
        return;
    onMain([session] {
        if (StoreVM::shared().accessTokenSerial() == session)
            StoreVM::shared().logout();
    });
}
