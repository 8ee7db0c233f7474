#pragma once

#include "state/AccountRecords.h"
#include "state/JsonDecoding.h"
#include "state/ServerRecords.h"
#include "state/ServiceRecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// The reply type of a request whose body is handed over unread (the OpenVPN profile, the QR
// image). Every HTTP reply carries body bytes here, possibly none at all (empty).
using RawBody = std::optional<QByteArray>;

// The reply type of an operation whose success may come without a body (204 No Content, or
// 200 with nothing in it): such a 2xx reply is an answer without a record. Any other reply
// must decode as T like every reply.
template <typename T>
struct NoContentOr {
    using Record = T;
    std::optional<T> record;
};

// How many bytes a reply of each type may hold: room for the largest real reply many times
// over, and far below what would keep the event loop busy decoding. A larger reply fails the
// request like a reply that does not decode.
template <typename T>
struct ReplyCap {
    static constexpr qint64 bytes = 256 * 1024; // one record
};
template <typename T>
struct ReplyCap<QList<T>> {
    static constexpr qint64 bytes = 4 * 1024 * 1024; // the server lists
};
template <>
struct ReplyCap<AssistantPage> {
    static constexpr qint64 bytes = 4 * 1024 * 1024; // up to 1000 chat messages
};
template <>
struct ReplyCap<RawBody> {
    static constexpr qint64 bytes = 1024 * 1024; // an OpenVPN profile, a QR picture
};
template <typename T>
struct ReplyCap<NoContentOr<T>> : ReplyCap<T> {};

// The client of the service's REST interface.
//
// The base address is not a setting: it is learnt at run time from a configuration document
// that each of the configuration mirrors serves ({"serverAddress": "https://..."}). Until it
// is known, every request discovers it on its own: it tries the mirrors in order and is sent
// as soon as one of them (or another request's discovery) has given an address. The first
// address stored stays for the life of the process.
//
// Result convention of every request: success(status, value) once the body decodes as the
// reply type, whatever the status; failure(status) when it does not or is larger than the
// type's ReplyCap, failure(-1) when no HTTP reply arrived (also one not whole by its
// deadline). A request that cannot be made (no base address, an address that is not https or
// plain http on 127.0.0.1, an empty access token where the user is needed) is dropped and
// calls neither. Nothing is retried.
//
// Main thread only. Replies are handled in the reply's finished handler; closures that write
// the app state, the loader or the toast are queued to the event loop first, so their effects
// come in the order the replies arrive. Closures handed in by a caller are called from the
// finished handler directly.
class ApiService : public QObject
{
    Q_OBJECT
public:
    using QueryItems = QList<QPair<QString, QString>>;
    using Failure = std::function<void(int status)>;

    // The error that the QR sign-in calls hand to their callers.
    struct ApiError {
        enum Case { RequestError };
        Case kind = RequestError;
        QString text;

        static ApiError requestError(const QString& text) { return ApiError{RequestError, text}; }
    };
    template <typename T>
    using Result = std::variant<T, ApiError>;

    // The configuration document served by the mirrors.
    struct ApiResourceDTO {
        std::optional<QString> serverAddress;
        static std::optional<ApiResourceDTO> fromJson(const QJsonValue& value);
    };

    static ApiService& shared();

    // The configuration mirrors, in order of preference.
    const QStringList resources;

    // The base address of the REST interface exactly as the configuration document gave it;
    // none until discovery has found one.
    std::optional<QString> apiUrl() const { return m_apiUrl; }

    // Sends one request to the service (after discovering the base address when needed).
    // `path` is appended to the base address as it stands; `body` goes out only with "POST"
    // and "PATCH"; `auth` adds the signed-in user's bearer token (and drops the request when
    // nobody is signed in). With T = RawBody the body is handed over unread. `dropped`, when
    // given, runs instead of either closure when the request cannot be made, for the caller's
    // own clean-up (an endpoint that showed the loader hides it).
    template <typename T>
    void request(const QString& path, const QString& method, std::optional<QJsonObject> body,
                 std::optional<QueryItems> queryItems, bool auth,
                 std::function<void(int status, T value)> success, Failure failure,
                 std::function<void()> dropped = {});

    // --- Start-up load ---

    // full: the update check, the service settings and the server lists first (no token);
    // then, always, the account requests (token; dropped while nobody is signed in).
    void fetchData(bool full);
    void checkRequiredUpdate();
    // The account request alone, handled as in the start-up load; `done` runs on the event
    // loop once its outcome is in StoreVM, whatever the outcome (also when it was dropped).
    void loadUser(std::function<void()> done);

    // --- Endpoints ---

    void getServerForConnect(const QString& country, bool free, std::function<void(ServerPtr)> success,
                             Failure failure);
    void deleteAccount();
    void cleanDevices();
    void getAssistantMessages();
    void sendAssistantMessage(const QString& message, std::function<void(MessageDTO)> success, Failure failure);
    void getOpenVpnProfile(const QString& name, std::function<void(QString)> success, Failure failure);
    void authGoogle(const QString& credentials, const QString& email, const QString& deviceId);
    void authApple(const QString& credentials, const QString& deviceId, const QString& email,
                   const QString& authorizationCode);
    // Success gets the verification id; a reply without one prints a line and fails with its
    // status.
    void startEmailConfirmation(const QString& email, std::function<void(QString)> success, Failure failure);
    void submitEmailConfirmation(const QString& verificationId, const QString& code,
                                 std::function<void(int, EmailVerificationDTO)> success, Failure failure);
    void authEmail(const QString& verificationId, std::function<void(int, SigninDTO)> success, Failure failure);
    // authEmail whose reply signs in like the other sign-ins; `completion` runs for every
    // decodable reply, just before the loader is hidden. Without a readable reply the loader
    // is hidden and `failure`, when given, runs after it on the event loop.
    void authEmailCompletion(const QString& verificationId, std::function<void()> completion,
                             Failure failure = {});
    void sendDataUsage(const QString& serverId, quint64 downloaded, quint64 uploaded);
    void startQrAuth(std::function<void(Result<AuthQrStartResponse>)> completion);
    void getQrImage(const QString& id, std::function<void(Result<QByteArray>)> completion);

    // Hides the loader on the next turn of the event loop; other parts pass it as a failure
    // closure.
    static void hideLoaderOnMain(int status = 0);

    // --- Tests ---

    // Replaces the shared instance by a fresh one (no base address) over these mirrors.
    static void resetSharedForTests(const QStringList& resources);
    struct Limits {
        int timeoutMs = 60000;                  // silence allowed per request and per mirror fetch
        qint64 maxReplyBytes = 32 * 1024 * 1024; // larger replies count as no reply (-1)
        int deadlineMs = 120000;                // a whole reply, however slowly it comes
    };
    void setLimitsForTests(const Limits& limits) { m_limits = limits; }

private:
    explicit ApiService(QStringList resources);

    // One request as an endpoint described it, with the reply type erased: `deliver` decodes
    // the body and calls the success closure, or answers why the body did not decode.
    struct Call {
        QString path;
        QString method;
        bool raw = false;
        std::optional<QJsonObject> body;
        std::optional<QueryItems> queryItems;
        bool auth = false;
        std::function<std::optional<QString>(int status, const QByteArray& body)> deliver;
        Failure failure;
        std::function<void()> dropped;
        qint64 maxBytes = 0;  // the reply type's cap
        bool overCap = false; // the reply was cut off at that cap
    };
    using CallPtr = std::shared_ptr<Call>;

    template <typename T>
    struct ReplyDecoder {
        static std::optional<T> decode(const QJsonValue& value) { return Decoder<T>::decode(value); }
    };
    template <typename T>
    static std::optional<T> decodeReply(int status, const QByteArray& bytes);

    void dispatch(const CallPtr& call);
    void resolveAndSend(const CallPtr& call, qsizetype attempt);
    void sendRequest(const CallPtr& call);
    void drop(const CallPtr& call);
    void handleResponse(QNetworkReply* reply, const CallPtr& call);
    QNetworkRequest makeRequest(const QUrl& url) const;
    // `call`, when given, is marked when its reply passes the call's own cap.
    void guard(QNetworkReply* reply, const QUrl& origin, bool sameOriginOnly, qint64 cap, const CallPtr& call = {});
    static std::optional<QString> decodingFailure(const QByteArray& body);

    void onUserLoaded(quint64 session, int status, const UserDTO& user);
    void onUserFailed(quint64 session, int status);
    static bool sessionRefused(int status);
    void applySigninReply(int status, const SigninDTO& reply, const QString& type,
                          const std::function<void()>& completion = {});
    static void toastAndHideLoader(const QString& key);
    static std::function<void()> hideLoaderWhenDropped();
    static void toastIfOkAndHideLoader(bool ok, const QString& key);
    void onMain(std::function<void()> work);

    QNetworkAccessManager* m_network;
    std::optional<QString> m_apiUrl;
    Limits m_limits;
};

template <>
struct ApiService::ReplyDecoder<bool> {
    static std::optional<bool> decode(const QJsonValue& value)
    {
        return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }
};

template <typename T>
struct IsNoContentOr : std::false_type {};
template <typename T>
struct IsNoContentOr<NoContentOr<T>> : std::true_type {};

template <typename T>
std::optional<T> ApiService::decodeReply(int status, const QByteArray& bytes)
{
    if constexpr (IsNoContentOr<T>::value) {
        if (bytes.isEmpty() && status >= 200 && status < 300)
            return T{};
        std::optional<typename T::Record> record = decodeReply<typename T::Record>(status, bytes);
        if (!record)
            return std::nullopt;
        return T{std::move(record)};
    } else {
        const auto value = Json::parse(bytes);
        return value ? ReplyDecoder<T>::decode(*value) : std::nullopt;
    }
}

template <typename T>
void ApiService::request(const QString& path, const QString& method, std::optional<QJsonObject> body,
                         std::optional<QueryItems> queryItems, bool auth,
                         std::function<void(int status, T value)> success, Failure failure,
                         std::function<void()> dropped)
{
    if (!success)
        success = [](int, T) {};
    if (!failure)
        failure = [](int) {};
    auto call = std::make_shared<Call>();
    call->path = path;
    call->method = method;
    call->body = std::move(body);
    call->queryItems = std::move(queryItems);
    call->auth = auth;
    call->failure = std::move(failure);
    call->dropped = std::move(dropped);
    call->maxBytes = ReplyCap<T>::bytes;
    if constexpr (std::is_same_v<T, RawBody>) {
        call->raw = true;
        call->deliver = [success = std::move(success)](int status, const QByteArray& bytes) -> std::optional<QString> {
            success(status, bytes);
            return std::nullopt;
        };
    } else {
        call->deliver = [success = std::move(success)](int status, const QByteArray& bytes) -> std::optional<QString> {
            std::optional<T> decoded = decodeReply<T>(status, bytes);
            if (!decoded)
                return decodingFailure(bytes);
            success(status, std::move(*decoded));
            return std::nullopt;
        };
    }
    dispatch(call);
}
