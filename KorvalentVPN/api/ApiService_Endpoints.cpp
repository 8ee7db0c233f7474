#include "api/ApiService.h"

#include "platform/ConsoleLog.h"
#include "state/AnalyticsVM.h"
#include "state/ChatHistory.h"
#include "state/LoaderVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "state/TokenCheck.h"
#include "state/Tools.h"

#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>

// The service operations outside the start-up load. Each either finishes the work itself
// (state, loader, toast, analytics: always on the event loop, after the reply handler), or
// hands the result to its caller's closures straight from the reply handler.

namespace {
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPatch = QStringLiteral("PATCH");
const QString kDelete = QStringLiteral("DELETE");

// An id or name that the service gave, as one path segment: it cannot climb out of its
// folder or add a query or a fragment. "." and ".." name no segment (the HTTP layer would
// resolve them), so such a request cannot be made.
std::optional<QString> pathSegment(const QString& text)
{
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The usage counters are unsigned; JSON carries signed 64-bit integers. A count beyond that
// is no real count of one connection; it is sent as the largest integer.
qint64 jsonCount(quint64 count)
{
    return qint64(std::min<quint64>(count, quint64(std::numeric_limits<qint64>::max())));
}

// A caller's closure, or one that does nothing when the caller passed none.
template <typename... Args>
std::function<void(Args...)> orNothing(std::function<void(Args...)> closure)
{
    if (!closure)
        return [](Args...) {};
    return closure;
}

QJsonObject withDeviceId(QJsonObject body, const char* key = "deviceId")
{
    body.insert(QLatin1String(key), Tools::deviceId());
    return body;
}
}

void ApiService::getServerForConnect(const QString& country, bool free, std::function<void(ServerPtr)> success,
                                     Failure failure)
{
    success = orNothing(std::move(success));
    failure = orNothing(std::move(failure));
    // Only a 200 names a server: an error object of the service is no server to connect to.
    request<ServerPtr>(QStringLiteral("/api/v2/server/server-for-connect"), kGet, std::nullopt,
                       QueryItems{{QStringLiteral("country"), country},
                                  {QStringLiteral("free"), free ? QStringLiteral("true") : QStringLiteral("false")}},
                       false,
                       [success, failure](int status, ServerPtr server) {
                           if (status == 200)
                               success(server);
                           else
                               failure(status);
                       },
                       failure);
}

void ApiService::deleteAccount()
{
    AnalyticsVM::shared().logEvent(QStringLiteral("delete_account"));
    LoaderVM::shared().setLoading(true);
    request<NoContentOr<UserDTO>>(QStringLiteral("/api/v1/user/"), kDelete, std::nullopt, std::nullopt, true,
        [this](int status, NoContentOr<UserDTO> reply) {
            // 200 with the record, or a 2xx without a body: the account is gone.
            const bool deleted = status == 200 || !reply.record;
            onMain([deleted] {
                if (deleted) {
                    Toast::shared().show(localized(QStringLiteral("success")));
                    QTimer::singleShot(200, &StoreVM::shared(), [] { StoreVM::shared().logout(); });
                }
                LoaderVM::shared().setLoading(false);
            });
        },
        [this](int) { onMain([] { toastAndHideLoader(QStringLiteral("fail")); }); },
        hideLoaderWhenDropped());
}

void ApiService::cleanDevices()
{
    LoaderVM::shared().setLoading(true);
    AnalyticsVM::shared().logEvent(QStringLiteral("user_unlink_devices"));
    request<NoContentOr<Empty>>(QStringLiteral("/api/v1/user/clean-devices"), kPost, withDeviceId({}, "nowDeviceId"),
        std::nullopt, true,
        [this](int status, NoContentOr<Empty> reply) {
            // 200, or a 2xx without a body: the other devices are unlinked.
            const bool done = status == 200 || !reply.record;
            onMain([done] { toastIfOkAndHideLoader(done, QStringLiteral("eraseAcc")); });
        },
        [this](int) { onMain([] { toastAndHideLoader(QStringLiteral("error")); }); },
        hideLoaderWhenDropped());
}

// The first page, newest first from the service, shown oldest first.
void ApiService::getAssistantMessages()
{
    // The history is of the account signed in when it was asked for: a reply that comes after
    // another account's record, or another token, took over the chat is not that account's.
    const QString owner = StoreVM::shared().chatOwner();
    const quint64 session = StoreVM::shared().accessTokenSerial();
    request<AssistantPage>(QStringLiteral("/api/v1/assistant/"), kGet, std::nullopt,
        QueryItems{{QStringLiteral("page"), QStringLiteral("0")}, {QStringLiteral("pageSize"), QStringLiteral("1000")}}, true,
        [this, owner, session](int, AssistantPage page) {
            QList<MessageDTO> messages = page.data.value_or(QList<MessageDTO>());
            std::reverse(messages.begin(), messages.end());
            // Merged, not replaced: the chat channel reloads the history after every reconnect,
            // and the user's unsent messages and newer pushes stay.
            onMain([messages, owner, session] {
                StoreVM& store = StoreVM::shared();
                if (store.chatOwner() != owner || store.accessTokenSerial() != session)
                    return;
                store.mutateMessages([&messages](QList<MessageDTO>& kept) { ChatHistory::merge(kept, messages); });
            });
        },
        [](int) {});
}

void ApiService::sendAssistantMessage(const QString& message, std::function<void(MessageDTO)> success, Failure failure)
{
    success = orNothing(std::move(success));
    failure = orNothing(std::move(failure));
    // Only a 2xx reply is a sent message; an error page, no reply and a request that cannot be
    // made (nobody signed in) are failures, with the status or -1.
    request<MessageDTO>(QStringLiteral("/api/v1/assistant/send-message"), kPost, QJsonObject{{QStringLiteral("message"), message}},
                        std::nullopt, true,
                        [success, failure](int status, MessageDTO reply) {
                            if (status >= 200 && status < 300)
                                success(reply);
                            else
                                failure(status);
                        },
                        failure, [failure] { failure(-1); });
}

// Only a 200 carries a profile: an error page of the service goes to the failure closure with
// its status, like a request that got no reply, and never becomes the tunnel's certificate.
void ApiService::getOpenVpnProfile(const QString& name, std::function<void(QString)> success, Failure failure)
{
    success = orNothing(std::move(success));
    failure = orNothing(std::move(failure));
    const auto segment = pathSegment(name);
    if (!segment)
        return;
    request<RawBody>(QStringLiteral("/openvpn-profile/") + *segment, kGet, std::nullopt, std::nullopt, true,
        [success, failure](int status, RawBody body) {
            if (!body || status != 200)
                failure(status);
            else
                success(QString::fromUtf8(*body));
        },
        failure);
}

void ApiService::authGoogle(const QString& credentials, const QString& email, const QString& deviceId)
{
    LoaderVM::shared().setLoading(true);
    request<SigninDTO>(QStringLiteral("/api/v1/auth/google"), kPost,
        QJsonObject{{QStringLiteral("credentials"), credentials}, {QStringLiteral("email"), email},
                    {QStringLiteral("deviceId"), deviceId}},
        std::nullopt, false,
        [this](int status, SigninDTO reply) { onMain([this, status, reply] { applySigninReply(status, reply, QStringLiteral("google")); }); },
        [this](int) { onMain([] { LoaderVM::shared().setLoading(false); }); },
        hideLoaderWhenDropped());
}

void ApiService::authApple(const QString& credentials, const QString& deviceId, const QString& email,
                           const QString& authorizationCode)
{
    LoaderVM::shared().setLoading(true);
    request<SigninDTO>(QStringLiteral("/api/v1/auth/apple"), kPost,
        QJsonObject{{QStringLiteral("credentials"), credentials}, {QStringLiteral("deviceId"), deviceId},
                    {QStringLiteral("email"), email}, {QStringLiteral("authorizationCode"), authorizationCode}},
        std::nullopt, false,
        [this](int status, SigninDTO reply) { onMain([this, status, reply] { applySigninReply(status, reply, QStringLiteral("apple")); }); },
        [this](int) { onMain([] { LoaderVM::shared().setLoading(false); }); },
        hideLoaderWhenDropped());
}

void ApiService::startEmailConfirmation(const QString& email, std::function<void(QString)> success, Failure failure)
{
    success = orNothing(std::move(success));
    failure = orNothing(std::move(failure));
    request<EmailVerificationDTO>(QStringLiteral("/api/v1/auth/email-confirmation/start"), kPost,
        QJsonObject{{QStringLiteral("email"), email}}, std::nullopt, false,
        [success, failure](int status, EmailVerificationDTO reply) {
            if (reply.id) {
                success(*reply.id);
                return;
            }
            // Without an id no code can be confirmed: the caller must learn that it failed.
            ConsoleLog::print(QStringLiteral("verificationId is empty"));
            failure(status);
        },
        failure);
}

void ApiService::submitEmailConfirmation(const QString& verificationId, const QString& code,
                                         std::function<void(int, EmailVerificationDTO)> success, Failure failure)
{
    failure = orNothing(std::move(failure));
    request<EmailVerificationDTO>(QStringLiteral("/api/v1/auth/email-confirmation/submit"), kPost,
        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("verificationId"), verificationId}}, std::nullopt, false,
        std::move(success),
        [failure](int status) {
            ConsoleLog::print(QStringLiteral("Failed confirm code"));
            failure(status);
        });
}

void ApiService::authEmail(const QString& verificationId, std::function<void(int, SigninDTO)> success, Failure failure)
{
    failure = orNothing(std::move(failure));
    request<SigninDTO>(QStringLiteral("/api/v1/auth/email"), kPost,
        withDeviceId(QJsonObject{{QStringLiteral("verificationId"), verificationId}}), std::nullopt, false,
        std::move(success),
        [failure](int status) {
            ConsoleLog::print(QStringLiteral("Fail auth mail"));
            failure(status);
        });
}

void ApiService::authEmailCompletion(const QString& verificationId, std::function<void()> completion,
                                     Failure failure)
{
    failure = orNothing(std::move(failure));
    authEmail(verificationId,
        [this, completion](int status, SigninDTO reply) {
            onMain([this, status, reply, completion] { applySigninReply(status, reply, QStringLiteral("email"), completion); });
        },
        [this, failure](int status) {
            onMain([failure, status] {
                LoaderVM::shared().setLoading(false);
                failure(status);
            });
        });
}

void ApiService::sendDataUsage(const QString& serverId, quint64 downloaded, quint64 uploaded)
{
    request<bool>(QStringLiteral("/api/v1/user/fetch-data"), kPatch,
        withDeviceId(QJsonObject{{QStringLiteral("serverId"), serverId},
                                 {QStringLiteral("downloaded"), jsonCount(downloaded)},
                                 {QStringLiteral("uploaded"), jsonCount(uploaded)}}),
        std::nullopt, true,
        [](int, bool) { ConsoleLog::print(QStringLiteral("Success send data usage")); },
        [](int) { ConsoleLog::print(QStringLiteral("Failed send data usage")); });
}

void ApiService::startQrAuth(std::function<void(Result<AuthQrStartResponse>)> completion)
{
    completion = orNothing(std::move(completion));
    const auto error = [](int status) { return ApiError::requestError(QStringLiteral("start qr - ") + QString::number(status)); };
    request<AuthQrStartResponse>(QStringLiteral("/api/v1/auth/qr/start"), kPost,
        withDeviceId(QJsonObject{{QStringLiteral("deviceName"), QSysInfo::machineHostName()},
                                 {QStringLiteral("platform"), QStringLiteral("MACOS")}}),
        std::nullopt, false,
        [completion, error](int status, AuthQrStartResponse reply) {
            if (status == 200)
                completion(reply);
            else
                completion(error(status));
        },
        [completion, error](int status) { completion(error(status)); });
}

void ApiService::getQrImage(const QString& id, std::function<void(Result<QByteArray>)> completion)
{
    completion = orNothing(std::move(completion));
    const auto error = [](int status) { return ApiError::requestError(QStringLiteral("Qr image - ") + QString::number(status)); };
    const auto segment = pathSegment(id);
    if (!segment)
        return;
    request<RawBody>(QStringLiteral("/api/v1/auth/qr/image/") + *segment, kGet, std::nullopt, std::nullopt, false,
        [completion, error](int status, RawBody body) {
            if (status == 200)
                completion(body.value_or(QByteArray()));
            else
                completion(error(status));
        },
        [completion, error](int status) { completion(error(status)); });
}

// --- shared closures ---

// The endpoints that show the loader before sending hide it again when the request cannot
// be made at all (no mirror answered, nobody signed in): it would otherwise stay up for good.
std::function<void()> ApiService::hideLoaderWhenDropped()
{
    return [] { hideLoaderOnMain(); };
}

// 200 with usable tokens (isUsableToken; the refresh token may be absent): the new tokens are
// stored (a new token reloads the account data) and the sign-in is reported; 400, or a 200
// whose tokens are not usable: the user is told the sign-in failed and nothing is stored. The caller's completion, if
// any, runs for every reply, just before the loader is hidden.
void ApiService::applySigninReply(int status, const SigninDTO& reply, const QString& type,
                                  const std::function<void()>& completion)
{
    StoreVM& store = StoreVM::shared();
    // A token that could not travel in a header as it is fails the sign-in like a refusal.
    const QString refreshToken = reply.refreshToken.value_or(QString());
    const bool usable = isUsableToken(reply.token.value_or(QString()))
        && (refreshToken.isEmpty() || isUsableToken(refreshToken));
    if (status == 400 || (status == 200 && !usable)) {
        Toast::shared().show(localized(QStringLiteral("signin.failed")));
    } else if (status == 200) {
        store.setAccessToken(reply.token.value_or(QString()));
        store.refreshToken = reply.refreshToken.value_or(QString());
        AnalyticsVM::shared().logEvent(QStringLiteral("registrationfinish"), {{QStringLiteral("type"), type}});
    }
    if (completion)
        completion();
    LoaderVM::shared().setLoading(false);
}

void ApiService::toastAndHideLoader(const QString& key)
{
    Toast::shared().show(localized(key));
    LoaderVM::shared().setLoading(false);
}

void ApiService::toastIfOkAndHideLoader(bool ok, const QString& key)
{
    if (ok)
        Toast::shared().show(localized(key));
    LoaderVM::shared().setLoading(false);
}

void ApiService::hideLoaderOnMain(int)
{
    QMetaObject::invokeMethod(&LoaderVM::shared(), [] { LoaderVM::shared().setLoading(false); }, Qt::QueuedConnection);
}
