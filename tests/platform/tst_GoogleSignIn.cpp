/*
 * Drives the browser sign-in component through whole flows, with the test acting as both the
 * browser and the authorize page. signIn() starts a flow on GoogleSignIn::shared() and returns an
 * Outcome that the component's callback fills later. redirect() then reads the redirect URI and
 * state from the last address the opener recorded, and GETs that URI the way the provider would
 * send the browser back. Each test checks the outcome, the requests TestHttpServer recorded and
 * the console lines caught by the ConsoleLog sink. The component is one shared instance that keeps
 * its opener, endpoints and configuration between tests, so init() resets all of them and the
 * test's recordings before every test, and several tests then override the endpoints.
 */
#include "platform/ConsoleLog.h"
#include "platform/google/GoogleSignIn.h"
#include "state/Localization.h"
#include "support/EndlessHttpServer.h"
#include "support/TestHttpServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

// Registers TestHttpServer::Reply as a metatype so that tokenReplies_data can use it as a column
// type.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

// Google sign-in in the browser, with the test as the browser and the provider's authorize
// page, and a TestHttpServer as its token and userinfo endpoints: the authorize address, the
// redirect's checks, the PKCE-bound token request, where the identity comes from, the
// requests the loopback port refuses, the time-out, a second sign-in replacing the first and
// a sign-in whose browser cannot be started.
class tst_GoogleSignIn : public QObject
{
    Q_OBJECT

    using Reason = OAuthFailure::Reason;
    // The client id set in init(). The aud claims in the ID-token payloads name this same string,
    // so those tokens count as issued for this client.
    static inline const QString kClient = QStringLiteral("client-1.apps.test");
    // Holds '+', '/' and '=', so the code survives only if both the redirect query and the token
    // form percent-encode and decode it correctly. redirects compares it fully decoded.
    static inline const QString kCode = QStringLiteral("4/c0de+with/odd=chars");

    // Held through a shared_ptr, so the callback can still write to it after the test has dropped
    // its copy or started a newer flow. done separates "not called yet" from a call that carried
    // neither a result nor an error.
    struct Outcome {
        bool done = false;
        std::optional<GoogleSignInResult> result;
        std::optional<GoogleSignInError> error;
    };

    // Listens once for the whole run (initTestCase); init() clears its replies and recorded
    // requests before each test.
    TestHttpServer m_provider;
    QNetworkAccessManager m_browser;
    QList<QUrl> m_opened; // what the browser was asked to open
    // Every line ConsoleLog printed during the current test, in order. Several tests compare it
    // exactly, so any extra line fails them.
    QStringList m_lines;

    // Encodes one JWT segment as unpadded base64url, the form the component has to split and
    // decode.
    static QString segment(const QByteArray& json)
    {
        return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    static QByteArray idTokenReply(const QByteArray& claims, const QByteArray& extra = {})
    {
        // Builds header.claims.signature. The signature is a fixed segment, and linesAreClean
        // looks for it in the log.
        const QString idToken = segment("{\"alg\":\"RS256\"}") + '.' + segment(claims) + ".c2ln";
        // extra goes in just before the closing brace, so it has to begin with a comma, as in
        // ,"access_token":"AT-1".
        return "{\"token_type\":\"Bearer\",\"id_token\":\"" + idToken.toLatin1() + '"' + extra + '}';
    }

    std::shared_ptr<Outcome> signIn()
    {
        auto outcome = std::make_shared<Outcome>();
        // signIn returns before the flow ends. The lambda captures the shared Outcome by value so
        // that it stays alive until the callback fires.
        GoogleSignIn::shared().signIn([outcome](const auto& result, const auto& error) {
            // A second call for the same flow fails the test that is running.
            QVERIFY(!outcome->done); // called once
            outcome->done = true;
            outcome->result = result;
            outcome->error = error;
        });
        return outcome;
    }

    // Reads the newest opened address, so after a second signIn it describes the newer flow. Tests
    // that need an older flow's state save it first.
    QUrlQuery authorizeQuery() const { return QUrlQuery(m_opened.last()); }
    QString redirectUri() const { return authorizeQuery().queryItemValue("redirect_uri", QUrl::FullyDecoded); }

    // A GET as the browser sends it; the status and page, or -1.
    QPair<int, QString> visit(const QString& url)
    {
        // StrictMode stops QUrl from correcting the URL, so encoded bytes such as %0A%3Cb%3E reach
        // the loopback server exactly as written.
        QNetworkReply* reply = m_browser.get(QNetworkRequest(QUrl(url, QUrl::StrictMode)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // Gives the reply ten seconds to finish.
        if (!finished.wait(10000))
            return {-2, {}};
        // deleteLater rather than delete, because the next line still reads the status and the
        // body.
        reply->deleteLater();
        // The status attribute reads as 0 when no HTTP status arrived.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), QString::fromUtf8(reply->readAll())};
    }
    // The provider sends the browser back with this query ("STATE" is the flow's state).
    QPair<int, QString> redirect(QString query)
    {
        // Replaces every "STATE". "state=STATEx" becomes the real state followed by x, and
        // "state=STATE&state=STATE" carries the real state twice.
        query.replace("STATE", authorizeQuery().queryItemValue("state"));
        return visit(redirectUri() + '?' + query);
    }
    static bool portIsClosed(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // True when no connection is made within two seconds, whether it was refused or timed out.
        return !socket.waitForConnected(2000);
    }
    // Nothing secret in what was printed.
    bool linesAreClean() const
    {
        for (const QString& line : m_lines) {
            // Looks for parts of the secrets: "c0de" from the codes, the fixed signature segment,
            // the access token AT-1, and the first 8 characters of a claims segment that opens
            // with {"sub". That opening is 6 bytes, which encode to exactly 8 characters, so the
            // prefix is the same whatever claims follow.
            if (line.contains("c0de") || line.contains("c2ln") || line.contains("AT-1") || line.contains(segment("{\"sub\"").left(8)))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_provider.listen());
        // English, so that error descriptions and page texts can be compared with English strings.
        QVERIFY(Localization::install(QLocale(QLocale::English)));
        // Collects the lines instead of printing them. m_lines is cleared per test in init().
        ConsoleLog::setSink([this](const QString& line) { m_lines << line; });
    }
    void init()
    {
        // Records each address and reports the browser as opened.
        // withoutABrowserTheSignInWaitsForTheAddressOpenedByHand replaces this with an opener that
        // returns false.
        GoogleSignIn::shared().setBrowserOpener([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
        m_provider.clearReplies();
        m_provider.clearRequests();
        m_opened.clear();
        m_lines.clear();
        GoogleSignIn::Endpoints endpoints;
        // The authorize address carries a query of its own, and authorizeAddress checks that
        // prompt=select_account is kept next to the added parameters.
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth?prompt=select_account");
        endpoints.tokenUrl = m_provider.url("/token");
        endpoints.userinfoUrl = m_provider.url("/userinfo");
        endpoints.requestTimeoutMs = 60000; // a connection a test holds open stays, however busy the machine
        GoogleSignIn::shared().setEndpoints(endpoints);
        // A valid client id. refusesToStart sets an empty one and depends on init() to restore it.
        GoogleSignIn::shared().setConfiguration({kClient});
    }
    void cleanupTestCase() { ConsoleLog::setSink({}); }

    void authorizeAddress()
    {
        auto outcome = signIn();
        QCOMPARE(m_opened.size(), 1);
        const QUrl url = m_opened.first();
        // The scheme, host and path of the configured authorize address stay as they were.
        QCOMPARE(url.toString(QUrl::RemoveQuery), "https://accounts.example/auth");
        const QUrlQuery q(url);
        QCOMPARE(q.queryItemValue("prompt"), "select_account");
        QCOMPARE(q.queryItemValue("response_type"), "code");
        QCOMPARE(q.queryItemValue("client_id"), kClient);
        // The two scopes are separated by a space, compared fully decoded.
        QCOMPARE(q.queryItemValue("scope", QUrl::FullyDecoded), "openid email");
        QCOMPARE(q.queryItemValue("code_challenge_method"), "S256");
        // SHA-256 gives 32 bytes, and unpadded base64url of 32 bytes is ceil(32·4/3) = 43
        // characters.
        QCOMPARE(q.queryItemValue("code_challenge").size(), 43);
        QVERIFY(q.queryItemValue("state").size() >= 22);
        // The port is already open when signIn returns, before any browser has come back.
        const quint16 port = GoogleSignIn::shared().listeningPort();
        QVERIFY(port != 0);
        QCOMPARE(redirectUri(), QString("http://127.0.0.1:%1/").arg(port));
        // A second sign-in gets a state and a verifier of its own.
        const QString firstState = q.queryItemValue("state");
        // Starting again replaces the first flow, and that is why the first outcome completes at
        // the end of this test.
        signIn();
        QVERIFY(QUrlQuery(m_opened.last()).queryItemValue("state") != firstState);
        QVERIFY(QUrlQuery(m_opened.last()).queryItemValue("code_challenge") != q.queryItemValue("code_challenge"));
        // The replaced first flow reports through its own callback.
        QTRY_VERIFY(outcome->done);
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("query");
        // reason holds int(Reason) for the error rows and -1 for success; line is the expected
        // error description, empty for success.
        QTest::addColumn<int>("reason"); // -1: success
        QTest::addColumn<QString>("line");
        QTest::newRow("code") << QString::fromLatin1("code=" + QUrl::toPercentEncoding(kCode) + "&state=STATE") << -1 << "";
        QTest::newRow("denied") << "error=access_denied&state=STATE" << int(Reason::canceled) << "The user canceled the sign-in flow.";
        // The raw error is "server_error\n<b>". The newline, '<' and '>' are dropped, which leaves
        // "server_errorb" in the description.
        QTest::newRow("other error, cleaned") << "error=server_error%0A%3Cb%3E&state=STATE" << int(Reason::providerError)
                                              << "The sign-in provider answered with the error server_errorb.";
        QTest::newRow("no code") << "state=STATE" << int(Reason::missingCode) << "The sign-in answer carries no authorization code.";
        // An empty code value is treated the same as a missing one.
        QTest::newRow("empty code") << "code=&state=STATE" << int(Reason::missingCode) << "The sign-in answer carries no authorization code.";
    }
    void redirects()
    {
        QFETCH(QString, query);
        QFETCH(int, reason);
        QFETCH(QString, line);
        // Set for every row. Only the success row may use it; the error rows check at the end that
        // nothing reached the provider.
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","email":"a@b.c","aud":"client-1.apps.test"})")});
        auto outcome = signIn();
        // Read before the redirect, because the finished flow closes the port.
        const quint16 port = GoogleSignIn::shared().listeningPort();
        const auto page = redirect(query);
        // The browser gets a 200 page on failure too; only the wording tells success and failure
        // apart.
        QCOMPARE(page.first, 200);
        QVERIFY(page.second.contains(reason < 0 ? "Google has answered the sign-in" : "Google sign-in did not complete"));
        QVERIFY(page.second.contains("return to Korvalent VPN"));
        QTRY_VERIFY(outcome->done);
        QVERIFY(portIsClosed(port));
        QVERIFY(!GoogleSignIn::shared().isSigningIn());
        if (reason < 0) {
            QVERIFY(!outcome->error);
            // The user id comes from sub and the e-mail from the email claim of the ID token. This
            // reply has no access token, so no userinfo request can be made.
            QCOMPARE(outcome->result->user.userID, std::optional<QString>("g-1"));
            QCOMPARE(outcome->result->user.profile->email, std::optional<QString>("a@b.c"));
            // The code goes to the token endpoint, bound to this sign-in by its verifier.
            const auto requests = m_provider.requests("POST", "/token");
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.first().header("Content-Type"), "application/x-www-form-urlencoded");
            const QUrlQuery form(QString::fromUtf8(requests.first().body));
            QCOMPARE(form.queryItemValue("grant_type"), "authorization_code");
            QCOMPARE(form.queryItemValue("code", QUrl::FullyDecoded), kCode);
            QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri());
            QCOMPARE(form.queryItemValue("client_id", QUrl::FullyDecoded), kClient);
            // No client_secret field while Endpoints.clientSecret is unset (compare
            // clientSecretIsSentWhenSet).
            QVERIFY(!form.hasQueryItem("client_secret"));
            const QByteArray verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toLatin1();
            QVERIFY(verifier.size() >= 43);
            // PKCE S256 check: unpadded base64url of SHA-256(verifier) has to equal the challenge
            // that was sent in the authorize address.
            QCOMPARE(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
                     authorizeQuery().queryItemValue("code_challenge").toLatin1());
        } else {
            QVERIFY(!outcome->result);
            QCOMPARE(int(outcome->error->reason), reason);
            QCOMPARE(outcome->error->description, line);
            // A redirect that fails never produces a request to the provider.
            QVERIFY(m_provider.requests().isEmpty());
        }
        QVERIFY(m_lines.isEmpty()); // the component prints nothing of its own here
    }

    // Any local process can reach the port: a request that does not carry this sign-in's
    // state is refused and the sign-in goes on to complete with the browser's redirect.
    void foreignRedirectsDoNotEndTheSignIn_data()
    {
        QTest::addColumn<QString>("query");
        // "STATEx" becomes the real state plus one character, which is close but not equal.
        QTest::newRow("wrong state") << "code=abc&state=STATEx";
        QTest::newRow("no state") << "code=abc";
        // Both values equal the real state, yet a repeated parameter is still refused.
        QTest::newRow("state twice") << "code=abc&state=STATE&state=STATE";
        // An error answer with the wrong state must not cancel the flow.
        QTest::newRow("wrong state with an error") << "error=access_denied&state=x";
    }
    void foreignRedirectsDoNotEndTheSignIn()
    {
        QFETCH(QString, query);
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})")});
        auto outcome = signIn();
        QCOMPARE(redirect(query).first, 404);
        // Exactly one line, and it names the cause without showing the query.
        QCOMPARE(m_lines, QStringList{"Sign-in: refused a request to the loopback port (not this sign-in's state)"});
        QVERIFY(m_provider.requests().isEmpty());
        // Gives any queued completion time to run, so that !done shows none was scheduled.
        QTest::qWait(50);
        QVERIFY(!outcome->done);
        // The real redirect still completes the flow after the refused one.
        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->result->user.userID, std::optional<QString>("g-1"));
    }

    // Connections that say nothing are cut after the request time-out, and only a few are
    // held at once: idle connections cannot use up the process's descriptors, nor keep the
    // browser's redirect out.
    void idleConnectionsAreCutAndFew()
    {
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth");
        endpoints.tokenUrl = m_provider.url("/token");
        // A short request time-out so that the cuts happen within the waits below. This token
        // reply has no access token, so the userinfo URL is never needed.
        endpoints.requestTimeoutMs = 1500;
        GoogleSignIn::shared().setEndpoints(endpoints);
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})")});
        auto outcome = signIn();
        const quint16 port = GoogleSignIn::shared().listeningPort();

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Twelve silent connections, far more than the four the test allows to be held at once.
        for (int i = 0; i < 12; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        const auto open = [&idle] {
            // Counts the sockets the client still sees as connected, which is how the server's
            // cuts become visible here.
            return std::count_if(idle.begin(), idle.end(), [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
        };
        // The newest few are held, the older ones pushed out.
        QTRY_VERIFY_WITH_TIMEOUT(open() <= 4, 10000);
        // Capping the connections must not cut every one of them.
        QVERIFY(open() > 0);
        // The newest connection survives, which means the older ones were the ones pushed out.
        QVERIFY(idle.back()->state() == QAbstractSocket::ConnectedState);
        // Then the time-out cuts those too.
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 15000);
        // Cutting idle connections does not end the flow.
        QVERIFY(!outcome->done);

        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->result->user.userID, std::optional<QString>("g-1"));
    }

    // The provider's replies are capped before their bytes are in memory and have a deadline.
    void providerRepliesAreCapped_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("mode");
        using Mode = EndlessHttpServer::Mode;
        QTest::newRow("endless token reply") << "token" << int(Mode::endless);
        // Only the token endpoint gets an announced-size row.
        QTest::newRow("2 GiB token reply") << "token" << int(Mode::announced);
        QTest::newRow("dripping token reply") << "token" << int(Mode::drip);
        QTest::newRow("endless userinfo reply") << "userinfo" << int(Mode::endless);
        QTest::newRow("dripping userinfo reply") << "userinfo" << int(Mode::drip);
    }
    void providerRepliesAreCapped()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, mode);
        // The misbehaving server stands in for just the endpoint under test; the other URL still
        // points at m_provider.
        EndlessHttpServer endless{EndlessHttpServer::Mode(mode)};
        QVERIFY(endless.start());
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth");
        endpoints.tokenUrl = endpoint == "token" ? QUrl(endless.url("/token")) : m_provider.url("/token");
        endpoints.userinfoUrl = endpoint == "userinfo" ? QUrl(endless.url("/userinfo")) : m_provider.url("/userinfo");
        endpoints.replyDeadlineMs = 2000; // the drip would take 200 s
        GoogleSignIn::shared().setEndpoints(endpoints);
        // Has an access token, so the userinfo rows go on to make the userinfo request.
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})", R"(,"access_token":"AT-1")")});
        auto outcome = signIn();
        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        // The 2 s reply deadline plus the 64 KiB cap have to end the flow well within 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 30000);
        QVERIFY(outcome->error);
        // The error names the endpoint that misbehaved.
        QCOMPARE(outcome->error->reason, endpoint == "token" ? Reason::tokenEndpoint : Reason::userinfo);
        // The misbehaving server's single connection has to be closed, which shows the request was
        // aborted and not left running.
        QTRY_COMPARE_WITH_TIMEOUT(endless.connectionsClosed(), 1, 10000);
        // The token request is a POST and the userinfo request a GET: both are cut as soon as
        // the flow's cap is passed, before Qt's network thread has read far ahead of it.
        constexpr qint64 cap = 64 * 1024;
        qInfo("sent before the cut: %lld bytes", endless.bodyBytesSent());
        // readAheadSlack allows for what Qt buffered ahead before the abort could take effect.
        QVERIFY2(endless.bodyBytesSent() <= cap + EndlessHttpServer::readAheadSlack, qPrintable(QString::number(endless.bodyBytesSent())));
        // Error paths must not log the code, the tokens or the claims either.
        QVERIFY(linesAreClean());
    }

    void tokenReplies_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("token");
        QTest::addColumn<TestHttpServer::Reply>("userinfo"); // status 0: not asked
        QTest::addColumn<QString>("expected"); // "sub email", "sub -" (no e-mail) or the error
        const QByteArray aud = R"("aud":"client-1.apps.test")";
        // Status 0: no userinfo reply is set, and the row expects no userinfo request.
        const TestHttpServer::Reply none{0, {}};
        auto ok = [](const QByteArray& body) { return TestHttpServer::Reply{200, body}; };
        QTest::newRow("ID token with both") << ok(idTokenReply(R"({"sub":"g-1","email":"a@b.c",)" + aud + "}")) << none << "g-1 a@b.c";
        // aud may be a list; it is accepted when any entry equals the client id.
        QTest::newRow("aud in a list") << ok(idTokenReply(R"({"sub":"g-1","email":"a@b.c","aud":["x","client-1.apps.test"]})")) << none << "g-1 a@b.c";
        QTest::newRow("no e-mail, no access token") << ok(idTokenReply(R"({"sub":"g-1",)" + aud + "}")) << none << "g-1 -";
        QTest::newRow("e-mail from userinfo") << ok(idTokenReply(R"({"sub":"g-1",)" + aud + "}", R"(,"access_token":"AT-1")"))
                                              << ok(R"({"sub":"g-1","email":"u@b.c"})") << "g-1 u@b.c";
        // No sub in the ID token, so the user id comes from userinfo as well.
        QTest::newRow("user id from userinfo") << ok(idTokenReply("{" + aud + "}", R"(,"access_token":"AT-1")"))
                                               << ok(R"({"sub":"g-2","email":"u@b.c"})") << "g-2 u@b.c";
        // The ID token's sub and userinfo's sub differ, g-1 against g-9, and that is an error
        // rather than a choice between them.
        QTest::newRow("userinfo of another account") << ok(idTokenReply(R"({"sub":"g-1",)" + aud + "}", R"(,"access_token":"AT-1")"))
                                                     << ok(R"({"sub":"g-9","email":"u@b.c"})")
                                                     << "The userinfo endpoint names another account than the ID token.";
        QTest::newRow("userinfo refuses") << ok(idTokenReply(R"({"sub":"g-1",)" + aud + "}", R"(,"access_token":"AT-1")"))
                                          << TestHttpServer::Reply{401, "{}"} << "The userinfo endpoint gave no account (status 401).";
        QTest::newRow("not JSON") << ok("<html>oops</html>") << none << "The token endpoint's answer is not JSON.";
        QTest::newRow("no ID token") << ok(R"({"access_token":"AT-1"})") << none << "The token endpoint's answer has no ID token.";
        QTest::newRow("refused code") << TestHttpServer::Reply{400, R"({"error":"invalid_grant"})"} << none
                                      << "The token endpoint refused the code (status 400, error invalid_grant).";
        QTest::newRow("no reply") << TestHttpServer::Reply{200, {}, {}, 0, true} << none << "The token endpoint could not be reached.";
        // The redirect is not followed. The 302 itself is the answer, and with no error field the
        // description says "unknown".
        QTest::newRow("redirected") << TestHttpServer::Reply{302, {}, {{"Location", "http://127.0.0.1:1/x"}}} << none
                                    << "The token endpoint refused the code (status 302, error unknown).";
        // The description has the token itself replaced by [hidden].
        QTest::newRow("ID token of two parts") << ok(R"({"id_token":"e30.c2ln"})") << none
                                               << "The ID token could not be read: The JWT [hidden] has 2 parts when it should have 3 parts.";
        QTest::newRow("ID token for another client") << ok(idTokenReply(R"({"sub":"g-1","aud":"other"})")) << none
                                                     << "The ID token was issued for another client.";
        // A missing aud is refused like a wrong one.
        QTest::newRow("ID token without aud") << ok(idTokenReply(R"({"sub":"g-1"})")) << none << "The ID token was issued for another client.";
    }
    void tokenReplies()
    {
        QFETCH(TestHttpServer::Reply, token);
        QFETCH(TestHttpServer::Reply, userinfo);
        QFETCH(QString, expected);
        m_provider.setReply("POST", "/token", token);
        // A userinfo reply is set only for rows that expect the request.
        if (userinfo.status)
            m_provider.setReply("GET", "/userinfo", userinfo);
        auto outcome = signIn();
        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        QTRY_VERIFY(outcome->done);
        if (outcome->error) {
            QCOMPARE(outcome->error->description, expected);
        } else {
            const auto& user = outcome->result->user;
            // Formats the result as "sub email", with "-" for a missing part, to match the
            // expected column.
            QCOMPARE(user.userID.value_or("-") + ' ' + user.profile->email.value_or("-"), expected);
        }
        const auto asked = m_provider.requests("GET", "/userinfo");
        // Exactly one userinfo request when the row expects it, none otherwise.
        QCOMPARE(asked.size(), userinfo.status ? 1 : 0);
        if (!asked.isEmpty())
            QCOMPARE(asked.first().header("Authorization"), "Bearer AT-1");
        QVERIFY(linesAreClean());
    }

    void clientSecretIsSentWhenSet()
    {
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth");
        endpoints.tokenUrl = m_provider.url("/token");
        // '&', '=' and '+' have to be form-encoded to arrive intact.
        endpoints.clientSecret = "s3cret&=+";
        GoogleSignIn::shared().setEndpoints(endpoints);
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})")});
        auto outcome = signIn();
        redirect("code=c0de-1&state=STATE");
        QTRY_VERIFY(outcome->done);
        // value(0) yields an empty request when nothing was posted, so a missing POST fails the
        // comparison instead of crashing.
        const QUrlQuery form(QString::fromUtf8(m_provider.requests("POST", "/token").value(0).body));
        QCOMPARE(form.queryItemValue("client_secret", QUrl::FullyDecoded), "s3cret&=+");
    }

    void strayRequestsAreRefused()
    {
        // The token reply waits, so that the late request below arrives while the redirect is
        // taken and the flow has not finished (a finished flow cuts connections that said nothing).
        TestHttpServer::Reply token{200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})")};
        // Holds the token reply for three seconds, so the flow is still busy when the late request
        // arrives.
        token.delayMs = 3000;
        m_provider.setReply("POST", "/token", token);
        auto outcome = signIn();
        const QString base = redirectUri();
        // A connection opened now speaks after the redirect has been taken.
        QTcpSocket late;
        // Connected before any request, but silent until after the redirect.
        late.connectToHost(QHostAddress::LocalHost, GoogleSignIn::shared().listeningPort());
        QVERIFY(late.waitForConnected(5000));

        // A path other than the redirect's gets 404 and a line.
        QCOMPARE(visit(base + "favicon.ico").first, 404);
        QCOMPARE(m_lines, QStringList{"Sign-in: refused a request to the loopback port (not the redirect)"});
        // A POST to the redirect path is refused as well.
        QNetworkReply* post = m_browser.post(QNetworkRequest(QUrl(base)), QByteArray("x"));
        // The POST finishes asynchronously, so its status is checked only after it has finished.
        QTRY_VERIFY(post->isFinished());
        QCOMPARE(post->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        delete post;
        // The POST logged a second line.
        QCOMPARE(m_lines.size(), 2);
        QVERIFY(!outcome->done); // still waiting for the browser

        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        // The answer is already taken, so this request is refused for that reason even though its
        // state is also wrong.
        late.write("GET /?code=c0de-2&state=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Waits until the late socket has been answered or closed.
        QTRY_VERIFY(late.state() == QAbstractSocket::UnconnectedState || late.bytesAvailable() > 0);
        QTRY_COMPARE(m_lines.size(), 3);
        QCOMPARE(m_lines.last(), "Sign-in: refused a request to the loopback port (the sign-in already has its answer)");
        // Ten seconds covers the three-second token delay.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 10000);
        QCOMPARE(outcome->result->user.userID, std::optional<QString>("g-1"));
        // Only the first code was exchanged; the late request started no token request.
        QCOMPARE(m_provider.requests("POST", "/token").size(), 1);
        QVERIFY(linesAreClean());
    }

    void timesOutAndFreesThePort()
    {
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth");
        endpoints.tokenUrl = m_provider.url("/token");
        // A 300 ms limit on the whole flow, with no redirect yet.
        endpoints.timeoutMs = 300;
        GoogleSignIn::shared().setEndpoints(endpoints);
        auto outcome = signIn();
        const quint16 port = GoogleSignIn::shared().listeningPort();
        // No redirect arrives, so the flow ends with timedOut.
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error->reason, Reason::timedOut);
        // The time-out also frees the loopback port.
        QVERIFY(portIsClosed(port));
        // The time-out covers a token endpoint that never answers.
        m_provider.setReply("POST", "/token", {200, "{}", {}, 5000});
        outcome = signIn();
        // The redirect is taken, but the token reply is still pending when the 300 ms set above
        // run out.
        redirect("code=c0de-1&state=STATE");
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error->reason, Reason::timedOut);
    }

    void aSecondSignInReplacesTheFirst()
    {
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})")});
        auto first = signIn();
        const quint16 firstPort = GoogleSignIn::shared().listeningPort();
        const QString firstState = authorizeQuery().queryItemValue("state");
        auto second = signIn();
        // The first flow's port is closed as soon as the second flow starts.
        QVERIFY(portIsClosed(firstPort));
        QTRY_VERIFY(first->done);
        QCOMPARE(first->error->reason, Reason::replaced);
        QCOMPARE(first->error->description, "The sign-in was replaced by a newer one.");
        QVERIFY(!second->done);
        // The first flow's answer cannot complete the second, nor end it.
        QCOMPARE(redirect("code=c0de-1&state=" + firstState).first, 404);
        QTest::qWait(50);
        QVERIFY(!second->done);
        // STATE stands for the newest flow's state, since authorizeQuery reads the last opened
        // address.
        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        QTRY_VERIFY(second->done);
        QVERIFY(second->result);
    }

    void refusesToStart_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("tokenUrl");
        QTest::newRow("no client id") << "" << "https://t.example/token";
        // An http token URL on another host is rejected.
        QTest::newRow("plain http elsewhere") << kClient << "http://t.example/token";
    }
    void refusesToStart()
    {
        QFETCH(QString, client);
        QFETCH(QString, tokenUrl);
        GoogleSignIn::Endpoints endpoints;
        endpoints.authorizeUrl = QUrl("https://accounts.example/auth");
        endpoints.tokenUrl = QUrl(tokenUrl);
        GoogleSignIn::shared().setEndpoints(endpoints);
        GoogleSignIn::shared().setConfiguration({client});
        QSignalSpy notOpened(&GoogleSignIn::shared(), &GoogleSignIn::browserNotOpened);
        auto outcome = signIn();
        // The failure is never reported before signIn returns; it arrives later from the event
        // loop.
        QVERIFY(!outcome->done); // never before signIn returns
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error->reason, Reason::notConfigured);
        QVERIFY(!GoogleSignIn::shared().isSigningIn());
        QVERIFY(m_opened.isEmpty());
        // A configuration error opens nothing and emits nothing.
        QCOMPARE(notOpened.size(), 0);
    }

    // Without a browser the address is handed out for the user to open elsewhere, and the
    // sign-in waits for its redirect as if the browser had opened it; a newer sign-in's
    // address replaces it.
    void withoutABrowserTheSignInWaitsForTheAddressOpenedByHand()
    {
        GoogleSignIn::shared().setBrowserOpener([this](const QUrl& url) {
            m_opened << url;
            // Reports that the browser could not be opened.
            return false;
        });
        m_provider.setReply("POST", "/token", {200, idTokenReply(R"({"sub":"g-1","aud":"client-1.apps.test"})")});
        QSignalSpy notOpened(&GoogleSignIn::shared(), &GoogleSignIn::browserNotOpened);
        auto first = signIn();
        // The signal carries the same address that the opener was given.
        QCOMPARE(notOpened.size(), 1);
        QCOMPARE(notOpened.at(0).at(0).toUrl(), m_opened.last());
        QCOMPARE(m_lines, QStringList{"The browser could not be opened for the sign-in; it waits for its address to be opened by hand."});
        // The flow keeps listening for a redirect from an address the user opens by hand.
        QVERIFY(GoogleSignIn::shared().listeningPort() != 0);
        QTest::qWait(50);
        QVERIFY(!first->done);

        auto second = signIn();
        QCOMPARE(notOpened.size(), 2);
        QCOMPARE(notOpened.at(1).at(0).toUrl(), m_opened.last());
        // The second flow hands out an address of its own.
        QVERIFY(notOpened.at(1).at(0).toUrl() != notOpened.at(0).at(0).toUrl());
        QTRY_VERIFY(first->done);
        QCOMPARE(first->error->reason, Reason::replaced);
        // Ending the first flow emits no further browserNotOpened.
        QCOMPARE(notOpened.size(), 2); // the end of the first hands out nothing

        QCOMPARE(redirect("code=c0de-1&state=STATE").first, 200);
        QTRY_VERIFY(second->done);
        QCOMPARE(second->result->user.userID, std::optional<QString>("g-1"));
    }

    void cancelEndsTheSignIn()
    {
        auto outcome = signIn();
        const quint16 port = GoogleSignIn::shared().listeningPort();
        // cancel takes effect before it returns: isSigningIn is false and the port is closed at
        // once, while the callback may come later.
        GoogleSignIn::shared().cancel();
        QVERIFY(!GoogleSignIn::shared().isSigningIn());
        QVERIFY(portIsClosed(port));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->error->reason, Reason::canceled);
        // cancel with no flow under way does nothing.
        GoogleSignIn::shared().cancel(); // nothing under way: nothing happens
    }
};

// A QCoreApplication main without GUI, which still provides the event loop the network code and
// the QTRY waits rely on.
QTEST_GUILESS_MAIN(tst_GoogleSignIn)
#include "tst_GoogleSignIn.moc"
