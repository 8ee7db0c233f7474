/*
 * Tests how ApiService finds its base address when a request is made before any address is known.
 * The request fetches the configured mirrors in order, takes the serverAddress member of the first
 * document that names one, stores it and sends the request there. Each case resets the bed in
 * init, installs mirror URLs with useMirrors, issues a request through send and then waits on the
 * closure calls it records. The cases cover malformed documents, failing mirrors, two requests
 * racing the same discovery, a token changed during discovery, and TLS trust of a mirror.
 */
#include "api/ApiService.h"
#include "state/StoreVM.h"
#include "support/ApiTestBed.h"
#include "support/TestCertificates.h"

#include <QSslSocket>
#include <QTest>

// Finding the service's base address from the configuration mirrors.
class tst_ApiDiscovery : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    TestHttpServer& server() { return m_bed.server; }
    QTemporaryDir m_certDir;
    TestCertificates m_certs;
    // Set once in initTestCase; the TLS cases skip themselves when it is false.
    bool m_haveCerts = false;

    using Calls = std::shared_ptr<QStringList>;

    // Mirrors m1..m3 are paths of the test server unless a row gives another address.
    void useMirrors(const QStringList& mirrors)
    {
        // A path such as "/m2" becomes server().url("/m2"). Any other text, whether a full address
        // or an ill-formed one, is passed on unchanged so that a row can test it.
        QStringList urls;
        for (const QString& m : mirrors)
            urls << (m.startsWith('/') ? server().url(m) : m);
        // Each case installs its own list here, so discovery starts again from the first of these
        // mirrors.
        ApiService::resetSharedForTests(urls);
    }

    // Builds a mirror reply whose serverAddress is the test server's URL plus folder; for example,
    // doc("/two") names the base that firstMirror expects as "/two".
    QByteArray doc(const QString& folder) const { return ApiTestBed::configDocument(m_bed.server.url(folder)); }

    // Sends a request with the Empty reply type and records each closure call as "success
    // <status>" or "failure <status>". Passing auth as true asks for the bearer token.
    Calls send(const QString& path = "/r", bool auth = false)
    {
        auto calls = std::make_shared<QStringList>();
        ApiService::shared().request<Empty>(path, "GET", std::nullopt, std::nullopt, auth,
            [calls](int status, Empty) { calls->append(QStringLiteral("success %1").arg(status)); },
            [calls](int status) { calls->append(QStringLiteral("failure %1").arg(status)); });
        return calls;
    }

    // Counts the GETs the test server logged for one mirror path since the last reset, which shows
    // whether discovery went on to that mirror.
    int fetches(const QByteArray& mirror) { return server().requests("GET", mirror).size(); }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // The && skips generate when the Qt build has no SSL support. In that case error stays
        // empty and the warning prints no reason.
        m_haveCerts = QSslSocket::supportsSsl() && m_certs.generate(m_certDir.path(), &error);
        if (m_haveCerts)
            TestCertificates::trustCa(m_certs.ca);
        else
            qWarning("TLS cases are skipped: %s", qPrintable(error));
    }

    void init()
    {
        // Resets the bed before every case, so requests, printed lines and the stored address of
        // one case do not reach the next.
        QVERIFY(m_bed.reset());
        // Answers every path that has no reply of its own, so the request sent after discovery
        // (for example to "/one/r") succeeds with "success 200".
        server().setFallbackReply({200, "{}"});
    }

    // The first mirror is answered as the row says; the second always serves folder "/two".
    void firstMirror_data()
    {
        QTest::addColumn<QString>("mirror");   // the first mirror's address
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // When true, the connection is closed instead of sending the reply.
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("expected"); // folder of the stored address

        // "<base>" is replaced in firstMirror by the test server's URL, so this document names
        // that server's folder "/one".
        const QByteArray one = "{\"serverAddress\":\"<base>/one\"}";
        QTest::newRow("good document") << "/m1" << 200 << one << false << "/one";
        // The document is still used under an error status: the address comes from the body, not
        // from the status code.
        QTest::newRow("error status, good document") << "/m1" << 500 << one << false << "/one";
        QTest::newRow("further members") << "/m1" << 200 << QByteArray("{\"v\":[1,{}],\"serverAddress\":\"<base>/one\",\"x\":null}") << false << "/one";
        QTest::newRow("address null") << "/m1" << 200 << QByteArray("{\"serverAddress\":null}") << false << "/two";
        QTest::newRow("address missing") << "/m1" << 200 << QByteArray("{\"server\":\"<base>/one\"}") << false << "/two";
        QTest::newRow("address a number") << "/m1" << 200 << QByteArray("{\"serverAddress\":1}") << false << "/two";
        QTest::newRow("address an object") << "/m1" << 200 << QByteArray("{\"serverAddress\":{}}") << false << "/two";
        QTest::newRow("top level an array") << "/m1" << 200 << QByteArray("[\"<base>/one\"]") << false << "/two";
        QTest::newRow("not JSON") << "/m1" << 200 << QByteArray("<html>") << false << "/two";
        QTest::newRow("empty body") << "/m1" << 200 << QByteArray() << false << "/two";
        QTest::newRow("connection dropped") << "/m1" << 200 << one << true << "/two";
        // "<closed>" becomes the port of a server that listened and was then closed, so the
        // connection is refused.
        QTest::newRow("unreachable") << "http://127.0.0.1:<closed>/m1" << 200 << one << false << "/two";
        // The unclosed bracket makes the text fail to parse as a URL.
        QTest::newRow("not an address") << "http://[127.0.0.1/m1" << 200 << one << false << "/two";
        // "<port>" is replaced by the live test server's port; the row expects this mirror to be
        // passed over for the second one.
        QTest::newRow("plain http, not 127.0.0.1") << "http://localhost:<port>/m1" << 200 << one << false << "/two";
    }
    void firstMirror()
    {
        QFETCH(QString, mirror);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, expected);

        // Listening and closing at once yields a port that nothing listens on, which the
        // "unreachable" row needs.
        TestHttpServer closed;
        QVERIFY(closed.listen());
        const quint16 closedPort = closed.port();
        closed.close();
        mirror.replace("<closed>", QString::number(closedPort)).replace("<port>", QString::number(server().port()));
        body.replace("<base>", server().url().toUtf8());
        // The fourth field is a delay and the fifth closes the connection instead of replying; the
        // 0 here answers at once.
        server().setReply("GET", "/m1", {status, body, {}, 0, drop});
        server().setReply("GET", "/m2", {200, doc("/two")});
        useMirrors({mirror, "/m2", "/m3"});

        const Calls calls = send();
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(calls->first(), QString("success 200"));
        QCOMPARE(ApiService::shared().apiUrl(), std::optional<QString>(server().url(expected)));
        QCOMPARE(server().requests("GET", (expected + "/r").toUtf8()).size(), 1);
        // The second mirror is fetched only when the first gave no usable address, and the third
        // mirror is never reached in any row.
        QCOMPARE(fetches("/m2"), expected == "/two" ? 1 : 0);
        QCOMPARE(fetches("/m3"), 0);
        // m_bed.lines holds the diagnostic lines the service printed; none of them may mention a
        // mirror path.
        QVERIFY(m_bed.lines.filter("/m").isEmpty()); // discovery prints nothing
    }

    void mirrorFetchIsPlain()
    {
        // A signed-in session plus an authorized request: the API request carries the token, while
        // the mirror fetch must carry none of the API headers.
        m_bed.signedIn("tok");
        server().setReply("GET", "/m1", {200, doc("/one")});
        useMirrors({"/m1"});
        const Calls calls = send("/r", true);
        QTRY_COMPARE(calls->size(), 1);
        const auto fetch = server().requests("GET", "/m1").first();
        QVERIFY(fetch.body.isEmpty());
        for (const QByteArray name : {"Authorization", "Content-Type", "X-DEVICE", "X-DEVICE-ID", "X-LOCALIZATION"})
            QVERIFY2(!fetch.hasHeader(name), name.constData());
        QCOMPARE(server().requests("GET", "/one/r").first().header("Authorization"), QByteArray("Bearer tok"));
    }

    void emptyAddressIsStoredAndUnusable()
    {
        // An empty serverAddress is still a string, so it is stored and ends discovery even though
        // no request can be built from it.
        server().setReply("GET", "/m1", {200, "{\"serverAddress\":\"\"}"});
        useMirrors({"/m1", "/m2"});
        const Calls first = send();
        QTRY_VERIFY(ApiService::shared().apiUrl().has_value());
        QCOMPARE(*ApiService::shared().apiUrl(), QString(""));
        const Calls second = send();
        // Gives any late closure call 100 ms to show up before the test asserts that none came.
        QTest::qWait(100);
        QVERIFY(first->isEmpty());
        QVERIFY(second->isEmpty());
        QCOMPARE(fetches("/m1"), 1); // never looked up again
        QCOMPARE(fetches("/m2"), 0);
    }

    void everyMirrorFailing()
    {
        // A 404 and a non-JSON page: both mirrors fail, so the request is dropped without a
        // closure call, no address is stored and nothing is printed.
        server().setReply("GET", "/m1", {404, "{}"});
        server().setReply("GET", "/m2", {200, "<html>"});
        useMirrors({"/m1", "/m2"});
        const Calls dropped = send();
        QTRY_COMPARE(fetches("/m2"), 1);
        QTest::qWait(100);
        QVERIFY(dropped->isEmpty());
        QVERIFY(!ApiService::shared().apiUrl());
        QVERIFY(m_bed.lines.isEmpty());
        // The next request starts again from the first mirror.
        server().setReply("GET", "/m1", {200, doc("/one")});
        const Calls next = send();
        QTRY_COMPARE(next->size(), 1);
        // The second fetch of "/m1" shows that the new request started discovery again from the
        // first mirror.
        QCOMPARE(fetches("/m1"), 2);
        QVERIFY(dropped->isEmpty());
    }

    void noMirrors()
    {
        // With an empty mirror list the request is dropped without any network traffic at all.
        useMirrors({});
        const Calls calls = send();
        QTest::qWait(100);
        QVERIFY(calls->isEmpty());
        QVERIFY(!ApiService::shared().apiUrl());
        QVERIFY(server().requests().isEmpty());
    }

    // Both fetch the mirror; the first document decoded gives the address, the other is
    // dropped, and each request goes out once with the stored address.
    void twoRequestsBeforeDiscovery()
    {
        // setReplies answers successive fetches in order. The first fetch waits 300 ms and names
        // "/late", while the second answers at once and names "/early".
        server().setReplies("GET", "/m1", {{200, doc("/late"), {}, 300, false}, {200, doc("/early")}});
        useMirrors({"/m1"});
        const Calls a = send("/a");
        const Calls b = send("/b");
        QTRY_COMPARE(a->size(), 1);
        QTRY_COMPARE(b->size(), 1);
        // Each request ran its own fetch of the mirror; neither waited on the other.
        QCOMPARE(fetches("/m1"), 2);
        QCOMPARE(ApiService::shared().apiUrl(), std::optional<QString>(server().url("/early")));
        QCOMPARE(server().requests("GET", "/early/a").size(), 1);
        QCOMPARE(server().requests("GET", "/early/b").size(), 1);
        QVERIFY(server().requests("GET", "/late/a").isEmpty());
        QVERIFY(server().requests("GET", "/late/b").isEmpty());
    }

    // A request whose next attempt begins after another request stored the address goes out
    // with it and fetches no further mirror.
    void laterAttemptUsesTheStoredAddress()
    {
        // The slow request's fetch waits 300 ms and gets a non-JSON 500, while the fast request's
        // fetch names "/one". By the time the slow request could move on to "/m2", "/one" is
        // already stored.
        server().setReplies("GET", "/m1", {{500, "oops", {}, 300, false}, {200, doc("/one")}});
        server().setReply("GET", "/m2", {200, doc("/two")});
        useMirrors({"/m1", "/m2"});
        const Calls slow = send("/a");
        // Waiting here makes sure the slow request owns the first queued reply before the fast one
        // is sent.
        QTRY_COMPARE(fetches("/m1"), 1);
        const Calls fast = send("/b");
        QTRY_COMPARE(slow->size(), 1);
        QTRY_COMPARE(fast->size(), 1);
        QCOMPARE(fetches("/m2"), 0);
        QCOMPARE(server().requests("GET", "/one/a").size(), 1);
    }

    void knownAddressIsKept()
    {
        server().setReply("GET", "/m1", {200, doc("/one")});
        // Dropping the API call gives failure -1; the check after it shows that a failed call does
        // not clear the stored address.
        server().setReply("GET", "/one/gone", {200, {}, {}, 0, true});
        useMirrors({"/m1"});
        const Calls first = send("/gone");
        QTRY_COMPARE(first->size(), 1);
        QCOMPARE(first->first(), QString("failure -1"));
        QCOMPARE(ApiService::shared().apiUrl(), std::optional<QString>(server().url("/one")));
        // Even if the mirror now names another address, it is never asked again.
        server().setReply("GET", "/m1", {200, doc("/other")});
        const Calls second = send("/r");
        // Checked straight after send, before any wait: the request went out on the stored address
        // without a new mirror fetch.
        QCOMPARE(server().requests("GET", "/m1").size(), 1); // sent at once, no discovery
        QTRY_COMPARE(second->size(), 1);
        QCOMPARE(server().requests("GET", "/one/r").size(), 1);
    }

    // The token is read when the request is built, after discovery: a sign-in made
    // meanwhile is the one sent.
    void tokenIsReadWhenSent()
    {
        // The mirror reply is delayed by 200 ms so the token can change while discovery is still
        // running.
        server().setReply("GET", "/m1", {200, doc("/one"), {}, 200, false});
        useMirrors({"/m1"});
        m_bed.signedIn("old");
        const Calls calls = send("/r", true);
        // Runs while the mirror fetch is pending, so the request built after discovery must carry
        // "new".
        StoreVM::shared().setAccessToken("new");
        QTRY_COMPARE(calls->size(), 1);
        QCOMPARE(server().requests("GET", "/one/r").first().header("Authorization"), QByteArray("Bearer new"));
    }

    void tlsMirror_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("signed by a trusted CA") << true;
        QTest::newRow("self-signed") << false;
    }
    void tlsMirror()
    {
        if (!m_haveCerts)
            QSKIP("no TLS certificates");
        QFETCH(bool, trusted);
        TestHttpServer tls;
        // The trusted row serves a chain signed by the CA that initTestCase trusted; the other row
        // serves a self-signed certificate.
        QVERIFY(trusted ? tls.listenTls(m_certs.serverChain(), m_certs.serverKey)
                        : tls.listenTls({m_certs.selfSigned}, m_certs.selfSignedKey));
        tls.setReply("GET", "/config", {200, doc("/one")});
        server().setReply("GET", "/m2", {200, doc("/two")});
        // The TLS mirror comes first; an untrusted certificate fails that fetch, so the address
        // comes from the plain "/m2".
        useMirrors({tls.url("/config"), "/m2"});
        const Calls calls = send();
        // The longer time-out leaves room for the TLS handshake.
        QTRY_COMPARE_WITH_TIMEOUT(calls->size(), 1, 10000);
        QCOMPARE(ApiService::shared().apiUrl(), std::optional<QString>(server().url(trusted ? "/one" : "/two")));
    }
};

QTEST_GUILESS_MAIN(tst_ApiDiscovery)
#include "tst_ApiDiscovery.moc"
