/*
 * Exercises the endpoint wrappers of ApiService against the test server. Each case installs a
 * canned reply for one path, calls a wrapper, then checks the request the server logged (method,
 * query, JSON body, bearer header) and what the reply led to: a closure call, a toast, the loader
 * shown and hidden, logged events, printed lines or a sign-out. init resets the bed and signs in
 * with "tok", so every case starts with a token unless it clears it. The reply helper turns the
 * table word "drop" into a closed connection, which callers see as status -1.
 */
#include "api/ApiService.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"

#include <QJsonDocument>
#include <QTest>

// The account, chat, connection and usage endpoints: what each sends and what each reply
// leads to.
class tst_ApiEndpoints : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    TestHttpServer& server() { return m_bed.server; }

    // A body that is not a JSON object gives an empty object, so the comparison fails instead of
    // throwing.
    static QJsonObject json(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

    // A reply as a table row gives it: "drop" closes the connection instead.
    static TestHttpServer::Reply reply(int status, const QByteArray& body)
    {
        if (body == "drop")
            return {200, {}, {}, 0, true};
        return {status, body};
    }

    // Calls the caller-facing closures received, as "success <value>" or "failure <status>".
    using Calls = std::shared_ptr<QStringList>;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bed.reset());
        // Every case starts signed in with "tok"; the cases that need a signed-out state clear the
        // token themselves.
        m_bed.signedIn("tok");
    }

    void serverForConnect_data()
    {
        // Sent as the free query item, "true" or "false".
        QTest::addColumn<bool>("free");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        QTest::newRow("free, 200") << true << 200 << QByteArray(R"({"address":"127.0.0.1"})") << "success 127.0.0.1";
        // An error object of the service is no server: only a 200 names one.
        QTest::newRow("paid, 404 with a record") << false << 404 << QByteArray(R"({"address":"x"})") << "failure 404";
        QTest::newRow("500 error object") << false << 500 << QByteArray(R"({"error":"down"})") << "failure 500";
        // An array at status 200 does not decode as a server record, so the failure carries 200.
        QTest::newRow("not a record") << false << 200 << QByteArray("[]") << "failure 200";
        QTest::newRow("no reply") << false << 200 << QByteArray("drop") << "failure -1";
    }
    void serverForConnect()
    {
        QFETCH(bool, free);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        server().setReply("GET", "/api/v2/server/server-for-connect", reply(status, body));
        const Calls calls = std::make_shared<QStringList>();
        // Non-ASCII text, an apostrophe and an ampersand check the encoding. For example, "ô" goes
        // out as its UTF-8 bytes %C3%B4, a space as %20, "'" as %27 and "&" as %26.
        ApiService::shared().getServerForConnect("Côte d'Ivoire & Co", free,
            [calls](ServerPtr s) { calls->append("success " + s->address.value_or("")); },
            [calls](int st) { calls->append(QStringLiteral("failure %1").arg(st)); });
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), call);
        const auto sent = server().requests("GET", "/api/v2/server/server-for-connect").first();
        QCOMPARE(sent.query, QByteArray("country=C%C3%B4te%20d%27Ivoire%20%26%20Co&free=") + (free ? "true" : "false"));
        // This endpoint goes out without the token even though init signed in.
        QVERIFY(!sent.hasHeader("Authorization"));
    }

    void deleteAccount_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key"); // the toast's key, "" for none
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("200 {}") << 200 << QByteArray("{}") << "success" << true;
        // A 403 with a decodable body shows no toast and keeps the session.
        QTest::newRow("403 {}") << 403 << QByteArray("{}") << "" << false;
        // A success without a body is a success.
        QTest::newRow("200, empty body") << 200 << QByteArray() << "success" << true;
        QTest::newRow("204, no body") << 204 << QByteArray() << "success" << true;
        // A 500 without a body shows the "fail" toast and keeps the session, as a dropped
        // connection does.
        QTest::newRow("500, empty body") << 500 << QByteArray() << "fail" << false;
        QTest::newRow("no reply") << 200 << QByteArray("drop") << "fail" << false;
    }
    void deleteAccount()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(bool, signedOut);
        server().setReply("DELETE", "/api/v1/user/", reply(status, body));
        ApiService::shared().deleteAccount();
        // Checked right after the call, before any reply: the event is logged when the request
        // starts.
        QCOMPARE(m_bed.eventNames(), QStringList{"delete_account"}); // logged before sending
        // The loader must have been shown and hidden again by the time the reply is handled.
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        // localized turns the key into the text the toast shows.
        QCOMPARE(m_bed.toasts, key.isEmpty() ? QStringList() : QStringList{localized(key)});
        const auto sent = server().requests("DELETE", "/api/v1/user/").first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(sent.body.isEmpty());
        if (signedOut) {
            QTRY_COMPARE(StoreVM::shared().accessToken(), QString());
            QVERIFY(m_bed.eventNames().contains("log_out"));
        } else {
            // Waiting past that 0.2 s proves the token really stays when the deletion fails.
            QTest::qWait(300); // past the 0.2 s a logout would wait
            QCOMPARE(StoreVM::shared().accessToken(), QString("tok"));
        }
    }

    void cleanDevices_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key"); // the toast's key, "" for none
        QTest::newRow("200") << 200 << QByteArray("{}") << "eraseAcc";
        QTest::newRow("200, empty body") << 200 << QByteArray() << "eraseAcc";
        QTest::newRow("204, no body") << 204 << QByteArray() << "eraseAcc";
        QTest::newRow("500, empty body") << 500 << QByteArray() << "error";
        // A 500 whose body decodes shows no toast, while a 500 with an empty body shows "error".
        QTest::newRow("500 with a decodable body") << 500 << QByteArray("[]") << "";
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << "error";
        QTest::newRow("no reply") << 200 << QByteArray("drop") << "error";
    }
    void cleanDevices()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        server().setReply("POST", "/api/v1/user/clean-devices", reply(status, body));
        ApiService::shared().cleanDevices();
        QCOMPARE(m_bed.eventNames(), QStringList{"user_unlink_devices"});
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        QCOMPARE(m_bed.toasts, key.isEmpty() ? QStringList() : QStringList{localized(key)});
        const auto sent = server().requests("POST", "/api/v1/user/clean-devices").first();
        // The body names the current device through Tools::deviceId().
        QCOMPARE(json(sent.body), (QJsonObject{{"nowDeviceId", Tools::deviceId()}}));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    }

    // An endpoint that shows the loader hides it again when its request cannot be made:
    // nobody is signed in, or no mirror names the service.
    void loaderHiddenWhenNothingIsSent_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("delete account, signed out") << "delete" << false;
        QTest::newRow("unlink devices, signed out") << "clean" << false;
        QTest::newRow("delete account, no mirror") << "delete" << true;
        QTest::newRow("Google sign-in, no mirror") << "google" << false;
        QTest::newRow("Apple sign-in, no mirror") << "apple" << false;
    }
    void loaderHiddenWhenNothingIsSent()
    {
        QFETCH(QString, call);
        QFETCH(bool, signedIn);
        // An empty token means signed out.
        m_bed.signedIn(signedIn ? "tok" : "");
        // A 503 from "/config" makes discovery fail, so no API request can be built. These are the
        // only rows that get past the token check.
        if (signedIn || call == "google" || call == "apple")
            server().setReply("GET", "/config", {503, "down"});
        if (call == "delete")
            ApiService::shared().deleteAccount();
        else if (call == "clean")
            ApiService::shared().cleanDevices();
        else if (call == "google")
            ApiService::shared().authGoogle("g", "a@b.c", "d");
        else
            ApiService::shared().authApple("a", "d", "a@b.c", "c");
        QTRY_VERIFY(m_bed.loaderShownThenHidden());
        QVERIFY(m_bed.toasts.isEmpty());
        QCOMPARE(StoreVM::shared().accessToken(), QString(signedIn ? "tok" : ""));
        // The only request allowed is the "/config" fetch; the signed-out rows send nothing at
        // all.
        for (const auto& r : server().requests())
            QCOMPARE(r.path, QByteArray("/config"));
    }

    void sendAssistantMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        QTest::newRow("200") << 200 << QByteArray(R"({"id":"m9","message":"hi"})") << "success m9";
        // Only a 2xx reply is a sent message.
        QTest::newRow("500 with a record") << 500 << QByteArray("{}") << "failure 500";
        QTest::newRow("403 with a record") << 403 << QByteArray(R"({"id":"m9"})") << "failure 403";
        // A string where viewedByUser expects another type fails decoding even at status 200.
        QTest::newRow("wrong field type") << 200 << QByteArray(R"({"viewedByUser":"no"})") << "failure 200";
        QTest::newRow("no reply") << 200 << QByteArray("drop") << "failure -1";
    }
    void sendAssistantMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        server().setReply("POST", "/api/v1/assistant/send-message", reply(status, body));
        const Calls calls = std::make_shared<QStringList>();
        // Cyrillic letters and embedded quotes check that the message survives JSON escaping
        // unchanged.
        ApiService::shared().sendAssistantMessage("Привет \"there\"",
            [calls](MessageDTO m) { calls->append("success " + m.id.value_or("")); },
            [calls](int st) { calls->append(QStringLiteral("failure %1").arg(st)); });
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), call);
        const auto sent = server().requests("POST", "/api/v1/assistant/send-message").first();
        QCOMPARE(json(sent.body), (QJsonObject{{"message", "Привет \"there\""}}));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    }

    void openVpnProfile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("call");
        // The profile text is handed over raw, newlines included.
        QTest::newRow("profile") << "de-1.ovpn" << QByteArray("/openvpn-profile/de-1.ovpn") << 200 << QByteArray("client\nremote x\n") << "success client\nremote x\n";
        // An error page is no profile: it fails like a request without a reply.
        QTest::newRow("error page") << "de-1" << QByteArray("/openvpn-profile/de-1") << 404 << QByteArray("<h1>404</h1>") << "failure 404";
        QTest::newRow("500 without a body") << "p" << QByteArray("/openvpn-profile/p") << 500 << QByteArray() << "failure 500";
        // The byte 0xFF is not valid UTF-8 and arrives as U+FFFD between "a" and "b".
        QTest::newRow("ill-formed UTF-8") << "p" << QByteArray("/openvpn-profile/p") << 200 << QByteArray("a\xff" "b") << QString("success a") + QChar(0xFFFD) + "b";
        QTest::newRow("empty body") << "p" << QByteArray("/openvpn-profile/p") << 200 << QByteArray() << "success ";
        QTest::newRow("no reply") << "p" << QByteArray("/openvpn-profile/p") << 200 << QByteArray("drop") << "failure -1";
        // A name is one segment: it cannot reach another path or add a query.
        QTest::newRow("name with delimiters") << "../user/me?x#y" << QByteArray("/openvpn-profile/..%2Fuser%2Fme%3Fx%23y") << 200 << QByteArray("p") << "success p";
        // ".." is refused before sending: no request is made and neither closure runs.
        QTest::newRow("parent folder") << ".." << QByteArray() << 200 << QByteArray() << "";
    }
    void openVpnProfile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, call);
        // A fallback reply is used because the path differs from row to row.
        server().setFallbackReply(reply(status, body));
        // After priming, the server log is expected to be empty (the ".." row checks this), so
        // first() below is the profile request.
        QVERIFY(m_bed.primeBaseAddress());
        const Calls calls = std::make_shared<QStringList>();
        ApiService::shared().getOpenVpnProfile(name, [calls](QString text) { calls->append("success " + text); },
                                               [calls](int st) { calls->append(QStringLiteral("failure %1").arg(st)); });
        if (path.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(calls->isEmpty());
            QVERIFY(server().requests().isEmpty());
            return;
        }
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), call);
        QCOMPARE(server().requests().first().path, path);
        QCOMPARE(server().requests().first().header("Authorization"), QByteArray("Bearer tok"));
    }

    void dataUsage_data()
    {
        QTest::addColumn<quint64>("downloaded");
        QTest::addColumn<quint64>("uploaded");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        // The data-usage request logs success even for a 500 carrying false; only a body that is
        // not a boolean, or no reply, logs failure.
        QTest::newRow("500 false") << quint64(1536) << quint64(12) << 500 << QByteArray("false") << "Success send data usage";
        QTest::newRow("beyond 2^53") << quint64(9007199254740993ULL) << quint64(0) << 200 << QByteArray("true") << "Success send data usage";
        QTest::newRow("not a boolean") << quint64(1) << quint64(2) << 200 << QByteArray("{}") << "Failed send data usage";
        QTest::newRow("no reply") << quint64(1) << quint64(2) << 200 << QByteArray("drop") << "Failed send data usage";
    }
    void dataUsage()
    {
        QFETCH(quint64, downloaded);
        QFETCH(quint64, uploaded);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        server().setReply("PATCH", "/api/v1/user/fetch-data", reply(status, body));
        ApiService::shared().sendDataUsage("srv-1", downloaded, uploaded);
        QTRY_VERIFY(m_bed.lines.contains(line));
        const auto sent = server().requests("PATCH", "/api/v1/user/fetch-data").first();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        // The counts are JSON integers, exact.
        QVERIFY(sent.body.contains("\"downloaded\":" + QByteArray::number(downloaded)));
        QVERIFY(sent.body.contains("\"uploaded\":" + QByteArray::number(uploaded)));
        const QJsonObject sentBody = json(sent.body);
        QCOMPARE(sentBody.value("serverId").toString(), QString("srv-1"));
        QCOMPARE(sentBody.value("deviceId").toString(), Tools::deviceId());
        // Exactly four members are sent: downloaded, uploaded, serverId and deviceId.
        QCOMPARE(sentBody.size(), 4);
    }

    // A count beyond the signed 64-bit range is sent as the largest integer, not wrapped.
    void dataUsageBeyondSigned64Bits()
    {
        server().setReply("PATCH", "/api/v1/user/fetch-data", {200, "true"});
        // The largest quint64 is clamped to 2^63 − 1 = 9223372036854775807.
        ApiService::shared().sendDataUsage("s", std::numeric_limits<quint64>::max(), 5);
        QTRY_COMPARE(server().requests("PATCH", "/api/v1/user/fetch-data").size(), 1);
        QVERIFY(server().requests().last().body.contains("\"downloaded\":9223372036854775807"));
    }

    void nothingGoesOutSignedOut()
    {
        m_bed.signedIn(QString());
        QVERIFY(m_bed.primeBaseAddress());
        const Calls calls = std::make_shared<QStringList>();
        ApiService::shared().sendDataUsage("s", 1, 1);
        ApiService::shared().getAssistantMessages();
        ApiService::shared().sendAssistantMessage("x", [calls](MessageDTO) { calls->append("s"); }, [calls](int) { calls->append("f"); });
        ApiService::shared().getOpenVpnProfile("p", [calls](QString) { calls->append("s"); }, [calls](int) { calls->append("f"); });
        // getServerForConnect needs no token, so its closure runs ("ok") whether it succeeds or
        // fails.
        ApiService::shared().getServerForConnect("A", false, [calls](ServerPtr) { calls->append("ok"); }, [calls](int) { calls->append("ok"); });
        // The one request without the token, and the failed send (it cannot be made).
        QTRY_COMPARE(calls->size(), 2);
        QTest::qWait(100);
        QCOMPARE(calls->count("f"), 1);
        // The single logged request is server-for-connect; no data-usage, message or profile
        // request is made.
        QCOMPARE(server().requests().size(), 1);
        QVERIFY(m_bed.lines.filter("send data usage").isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ApiEndpoints)
#include "tst_ApiEndpoints.moc"
