#include "api/ApiService.h"
#include "state/LoaderVM.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

// The sign-in endpoints: Google, Apple and e-mail sign-in replies, the e-mail confirmation
// and the QR sign-in.
class tst_ApiSignIn : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    TestHttpServer& server() { return m_bed.server; }
    using Calls = std::shared_ptr<QStringList>;

    static QJsonObject json(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }
    static TestHttpServer::Reply reply(int status, const QByteArray& body)
    {
        if (body == "drop")
            return {200, {}, {}, 0, true};
        return {status, body};
    }
    static QString text(const ApiService::ApiError& e) { return "error " + e.text; }

private Q_SLOTS:
    void init() { QVERIFY(m_bed.reset()); }

    void signInReply_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");   // the access token afterwards
        QTest::addColumn<bool>("finished");   // "registrationfinish" logged
        QTest::addColumn<bool>("toast");      // the sign-in failure is shown
        QTest::addColumn<bool>("completion"); // e-mail: the caller's completion ran

        for (const QString kind : {"google", "apple", "email"}) {
            const QByteArray k = kind.toUtf8();
            QTest::addRow("%s, 200 with tokens", k.data()) << kind << 200 << QByteArray(R"({"token":"T1","refreshToken":"R1"})") << "T1" << true << false << true;
            // Tokens that could not travel in a header as they are fail the sign-in like a 400.
            QTest::addRow("%s, 200 without token", k.data()) << kind << 200 << QByteArray(R"({"refreshToken":"R1"})") << "" << false << true << true;
            QTest::addRow("%s, 200 with an empty token", k.data()) << kind << 200 << QByteArray(R"({"token":"","refreshToken":"R1"})") << "" << false << true << true;
            QTest::addRow("%s, 200 with CR LF in the token", k.data()) << kind << 200 << QByteArray(R"({"token":"T1
X-Injected: 1","refreshToken":"R1"})") << "" << false << true << true;
            QTest::addRow("%s, 200 with a blank in the token", k.data()) << kind << 200 << QByteArray(R"({"token":"T 1","refreshToken":"R1"})") << "" << false << true << true;
            QTest::addRow("%s, 200 with an overlong token", k.data()) << kind << 200 << QByteArray(R"({"token":")" + QByteArray(8193, 'a') + R"(","refreshToken":"R1"})") << "" << false << true << true;
            QTest::addRow("%s, 200 with LF in the refresh token", k.data()) << kind << 200 << QByteArray(R"({"token":"T1","refreshToken":"R
1"})") << "" << false << true << true;
            QTest::addRow("%s, 200 with a bearer token's characters", k.data()) << kind << 200 << QByteArray(R"({"token":"a-b.c_d~e+f/g==","refreshToken":"R1"})") << "a-b.c_d~e+f/g==" << true << false << true;
            QTest::addRow("%s, 400", k.data()) << kind << 400 << QByteArray(R"({"token":"T1"})") << "" << false << true << true;
            QTest::addRow("%s, 500", k.data()) << kind << 500 << QByteArray(R"({"token":"T1"})") << "" << false << false << true;
            QTest::addRow("%s, not a record", k.data()) << kind << 200 << QByteArray("[]") << "" << false << false << false;
            QTest::addRow("%s, no reply", k.data()) << kind << 200 << QByteArray("drop") << "" << false << false << false;
        }
    }
    void signInReply()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(bool, finished);
        QFETCH(bool, toast);
        QFETCH(bool, completion);
        const QByteArray path = "/api/v1/auth/" + kind.toUtf8();
        server().setReply("POST", path, reply(status, body));
        server().setFallbackReply({200, "{}"});
        QVERIFY(m_bed.primeBaseAddress());
        auto completed = std::make_shared<int>(0);
        QJsonObject expectedBody;
        if (kind == "google") {
            ApiService::shared().authGoogle("gid", "a@b.c", "dev-1");
            expectedBody = {{"credentials", "gid"}, {"email", "a@b.c"}, {"deviceId", "dev-1"}};
        } else if (kind == "apple") {
            ApiService::shared().authApple("aid", "dev-1", "a@b.c", "code");
            expectedBody = {{"credentials", "aid"}, {"deviceId", "dev-1"}, {"email", "a@b.c"}, {"authorizationCode", "code"}};
        } else {
            ApiService::shared().authEmailCompletion("ver-1", [completed] { ++*completed; });
            expectedBody = {{"deviceId", Tools::deviceId()}, {"verificationId", "ver-1"}};
        }
        QTRY_VERIFY(!m_bed.lines.filter(QRegularExpression("^" + QRegularExpression::escape(path) + "[ ,]")).isEmpty());
        // Google and Apple show the loader themselves; every ending hides it.
        if (kind == "email")
            QVERIFY(m_bed.loader.isEmpty()); // (Qt 6.4 compares empty lists of bool unsafely)
        else
            QTRY_VERIFY(m_bed.loaderShownThenHidden());
        StoreVM& store = StoreVM::shared();
        QCOMPARE(json(server().requests("POST", path).first().body), expectedBody);
        QVERIFY(!server().requests("POST", path).first().hasHeader("Authorization"));
        // The status line is printed before the reply's writes, which are queued on the event
        // loop: wait for each expected state rather than reading it right after the line.
        QTRY_COMPARE(store.accessToken(), token);
        QTRY_COMPARE(store.refreshToken, QString(finished ? "R1" : ""));
        QTRY_COMPARE(m_bed.events.contains("registrationfinish deviceid=" + Tools::deviceId() + " hashid=unregistered type=" + kind),
                     finished);
        QTRY_COMPARE(m_bed.toasts, toast ? QStringList{localized("signin.failed")} : QStringList{});
        if (kind == "email") {
            QTRY_COMPARE(*completed, completion ? 1 : 0);
            QCOMPARE(m_bed.lines.contains("Fail auth mail"), !completion);
        }
        // A new token loads the account, with that token.
        if (!token.isEmpty())
            QTRY_COMPARE(server().requests("GET", "/api/v1/user/me").value(0).header("Authorization"), "Bearer " + token.toUtf8());
        else
            QVERIFY(server().requests("GET", "/api/v1/user/me").isEmpty());
    }

    void startEmailConfirmation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        QTest::newRow("200 with id") << 200 << QByteArray(R"({"id":"v1","state":"SENT"})") << "success v1";
        QTest::newRow("500 with id") << 500 << QByteArray(R"({"id":"v2"})") << "success v2";
        QTest::newRow("without id") << 200 << QByteArray("{}") << "failure 200";
        QTest::newRow("not a record") << 200 << QByteArray("\"v1\"") << "failure 200";
        QTest::newRow("no reply") << 200 << QByteArray("drop") << "failure -1";
    }
    void startEmailConfirmation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        server().setReply("POST", "/api/v1/auth/email-confirmation/start", reply(status, body));
        const Calls calls = std::make_shared<QStringList>();
        ApiService::shared().startEmailConfirmation("a@b.c", [calls](QString id) { calls->append("success " + id); },
                                                    [calls](int st) { calls->append(QStringLiteral("failure %1").arg(st)); });
        QTRY_VERIFY(m_bed.printed("/api/v1/auth/email-confirmation/start"));
        QTest::qWait(20);
        QCOMPARE(calls->join(','), call);
        QCOMPARE(m_bed.lines.contains("verificationId is empty"), body == "{}");
        QCOMPARE(json(server().requests().last().body), (QJsonObject{{"email", "a@b.c"}}));
    }

    void submitEmailConfirmation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        QTest::newRow("400 with a record") << 400 << QByteArray(R"({"state":"WRONG_CODE"})") << "success 400 WRONG_CODE";
        QTest::newRow("empty body") << 200 << QByteArray() << "failure 200";
        QTest::newRow("no reply") << 200 << QByteArray("drop") << "failure -1";
    }
    void submitEmailConfirmation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        server().setReply("POST", "/api/v1/auth/email-confirmation/submit", reply(status, body));
        const Calls calls = std::make_shared<QStringList>();
        auto linesAtFailure = std::make_shared<QStringList>();
        ApiService::shared().submitEmailConfirmation("ver-1", "123456",
            [calls](int st, EmailVerificationDTO r) { calls->append(QStringLiteral("success %1 ").arg(st) + r.state.value_or("")); },
            [this, calls, linesAtFailure](int st) {
                calls->append(QStringLiteral("failure %1").arg(st));
                *linesAtFailure = m_bed.lines;
            });
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), call);
        // "Failed confirm code" is printed before the caller hears of the failure.
        QCOMPARE(linesAtFailure->contains("Failed confirm code"), call.startsWith("failure"));
        QCOMPARE(json(server().requests().last().body), (QJsonObject{{"code", "123456"}, {"verificationId", "ver-1"}}));
    }

    void hideLoaderOnMainIsQueued()
    {
        LoaderVM::shared().setLoading(true);
        QTRY_VERIFY(LoaderVM::shared().show());
        m_bed.loader.clear();
        ApiService::hideLoaderOnMain(-1);
        QVERIFY(LoaderVM::shared().show());
        QTRY_COMPARE(m_bed.loader, QList<bool>{false});
    }

    void startQrAuth_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::newRow("200") << 200 << QByteArray(R"({"id":"q1"})") << "record q1";
        QTest::newRow("404 with a record") << 404 << QByteArray("{}") << "error start qr - 404";
        QTest::newRow("not a record") << 200 << QByteArray("[]") << "error start qr - 200";
        QTest::newRow("no reply") << 200 << QByteArray("drop") << "error start qr - -1";
    }
    void startQrAuth()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        server().setReply("POST", "/api/v1/auth/qr/start", reply(status, body));
        const Calls calls = std::make_shared<QStringList>();
        ApiService::shared().startQrAuth([calls](ApiService::Result<AuthQrStartResponse> r) {
            if (const auto* record = std::get_if<AuthQrStartResponse>(&r))
                calls->append("record " + record->id.value_or(""));
            else
                calls->append(text(std::get<ApiService::ApiError>(r)));
        });
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), result);
        const auto sent = server().requests("POST", "/api/v1/auth/qr/start").first();
        QCOMPARE(json(sent.body), (QJsonObject{{"deviceId", Tools::deviceId()}, {"deviceName", QSysInfo::machineHostName()},
                                               {"platform", "MACOS"}}));
        QVERIFY(!sent.hasHeader("Authorization"));
    }

    void qrImage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::newRow("200") << "q1" << QByteArray("/api/v1/auth/qr/image/q1") << 200 << QByteArray("\x89PNG\r\n\x1a\n\0\1", 10) << "bytes 10";
        QTest::newRow("200, empty") << "q1" << QByteArray("/api/v1/auth/qr/image/q1") << 200 << QByteArray() << "bytes 0";
        QTest::newRow("404") << "q1" << QByteArray("/api/v1/auth/qr/image/q1") << 404 << QByteArray("{}") << "error Qr image - 404";
        QTest::newRow("no reply") << "q1" << QByteArray("/api/v1/auth/qr/image/q1") << 200 << QByteArray("drop") << "error Qr image - -1";
        QTest::newRow("id with delimiters") << "a/../b?c" << QByteArray("/api/v1/auth/qr/image/a%2F..%2Fb%3Fc") << 200 << QByteArray("x") << "bytes 1";
    }
    void qrImage()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        server().setReply("GET", path, reply(status, body));
        const Calls calls = std::make_shared<QStringList>();
        auto bytes = std::make_shared<QByteArray>();
        ApiService::shared().getQrImage(id, [calls, bytes](ApiService::Result<QByteArray> r) {
            if (const auto* data = std::get_if<QByteArray>(&r)) {
                *bytes = *data;
                calls->append(QStringLiteral("bytes %1").arg(data->size()));
            } else {
                calls->append(text(std::get<ApiService::ApiError>(r)));
            }
        });
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), result);
        if (result.startsWith("bytes"))
            QCOMPARE(*bytes, body);
        QCOMPARE(server().requests().last().path, path);
        // The id of a sign-in in progress is all another person needs to watch it: the
        // request's lines name the route without it.
        QTRY_VERIFY(!m_bed.lines.isEmpty());
        for (const QString& line : std::as_const(m_bed.lines)) {
            QVERIFY2(line.startsWith(QStringLiteral("/api/v1/auth/qr/image - ")) || line.startsWith(QStringLiteral("/api/v1/auth/qr/image, error: ")),
                     qPrintable(line));
        }
    }
};

QTEST_GUILESS_MAIN(tst_ApiSignIn)
#include "tst_ApiSignIn.moc"
