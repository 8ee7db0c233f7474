/*
 * Checks the shared request path of ApiService. It covers how request<T> builds headers, query and
 * body, and how each reply type T turns a reply into exactly one success or failure call. It also
 * covers how transport failures, size caps, redirects, base-address forms and TLS trust end.
 * send<T> wraps request<T> and records each closure call as an Outcome with its status, a
 * printable value from show, and the number of printed lines so far, so the order of closure call
 * and log line can be checked. settle sends a request that must answer, giving stray late calls
 * time to appear. Cases needing a base address either prime it or install a "/config" document
 * with useBase.
 */
#include "api/ApiService.h"
#include "state/StoreVM.h"
#include "state/Tools.h"
#include "support/ApiTestBed.h"
#include "support/EndlessHttpServer.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>

// What a request looks like on the wire and how every kind of reply reaches the caller.
class tst_ApiRequest : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    TestHttpServer& server() { return m_bed.server; }
    QTemporaryDir m_certDir;
    TestCertificates m_certs;
    bool m_haveCerts = false;

    struct Outcome {
        QString kind; // "success" or "failure"
        int status = 0;
        QByteArray value;
        // Compared with the index of the error line: equal values mean the closure ran before that
        // line was printed.
        qsizetype linesBefore = 0; // diagnostic lines printed when the closure ran
    };
    using Outcomes = std::shared_ptr<QList<Outcome>>;

    template <typename T>
    Outcomes send(const QString& path, const QString& method = QStringLiteral("GET"), bool auth = false,
                  std::optional<QJsonObject> body = std::nullopt,
                  std::optional<ApiService::QueryItems> query = std::nullopt)
    {
        auto outcomes = std::make_shared<QList<Outcome>>();
        ApiService::shared().request<T>(path, method, std::move(body), std::move(query), auth,
            [this, outcomes](int status, T value) { outcomes->append({"success", status, show(value), m_bed.lines.size()}); },
            [this, outcomes](int status) { outcomes->append({"failure", status, {}, m_bed.lines.size()}); });
        return outcomes;
    }

    static QByteArray show(const RawBody& body) { return body.value_or("<none>"); }
    static QByteArray show(bool value) { return value ? "true" : "false"; }
    // For record and list types the cases only check that decoding worked, so the value shows as
    // "decoded".
    template <typename T>
    static QByteArray show(const T&) { return "decoded"; }

    // Sends a request that must come back, so that anything dropped before it has had
    // every chance to show up.
    void settle()
    {
        server().setReply("GET", "/settle", {200, "{}"});
        // Any earlier request that would still call back has had the same time to do so by the
        // time this one answers.
        const Outcomes marker = send<Empty>("/settle");
        QTRY_COMPARE_WITH_TIMEOUT(marker->size(), 1, 10000);
    }

    void useBase(const QString& base)
    {
        // The next discovery reads base from this document, so the following request is sent
        // there.
        server().setReply("GET", "/config", {200, ApiTestBed::configDocument(base)});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // The && skips generate without SSL support; the TLS cases then skip.
        m_haveCerts = QSslSocket::supportsSsl() && m_certs.generate(m_certDir.path(), &error);
        if (!m_haveCerts)
            qWarning("TLS cases are skipped: %s", qPrintable(error));
        else
            TestCertificates::trustCa(m_certs.ca);
    }

    void init() { QVERIFY(m_bed.reset()); }

    void headersInOrderWithToken()
    {
        m_bed.signedIn("tok-1");
        server().setReply("GET", "/api/v1/assistant/", {200, "{}"});
        // The query items must keep their order on the wire: "page=0&pageSize=1000".
        const Outcomes out = send<AssistantPage>("/api/v1/assistant/", "GET", true, std::nullopt,
                                                 ApiService::QueryItems{{"page", "0"}, {"pageSize", "1000"}});
        QTRY_COMPARE(out->size(), 1);
        const auto sent = server().requests("GET", "/api/v1/assistant/");
        QCOMPARE(sent.size(), 1);
        const auto& r = sent.first();
        QCOMPARE(r.query, QByteArray("page=0&pageSize=1000"));
        QList<QByteArray> ours;
        for (const QByteArray& name : r.headerNames()) {
            // Qt adds headers of its own, so only the service's headers are kept for the order
            // check.
            if (name.startsWith("X-") || name == "Content-Type" || name == "Authorization")
                ours << name;
        }
        // The service's headers appear in this order, with Authorization last.
        QCOMPARE(ours, (QList<QByteArray>{"Content-Type", "X-DEVICE", "X-DEVICE-ID", "X-LOCALIZATION", "Authorization"}));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("X-DEVICE"), QByteArray("MACOS"));
        QCOMPARE(r.header("X-LOCALIZATION"), Tools::countryCode().toUtf8());
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(r.body.isEmpty());
        QCOMPARE(out->first().kind, QString("success"));
    }

    void tokenRule()
    {
        server().setReply("GET", "/api/v1/user/me", {200, "{}"});
        // Nobody signed in: a request for the user is not made at all.
        const Outcomes dropped = send<UserDTO>("/api/v1/user/me", "GET", true);
        const Outcomes open = send<UserDTO>("/api/v1/user/me", "GET", false);
        QTRY_COMPARE(open->size(), 1);
        // Without settle, the emptiness check below could pass only because a call had not arrived
        // yet.
        settle();
        QVERIFY(dropped->isEmpty());
        const auto sent = server().requests("GET", "/api/v1/user/me");
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent.first().hasHeader("Authorization"));
    }

    void bodyOnlyWithPostAndPatch_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("sent");
        QTest::newRow("GET") << "GET" << false;
        QTest::newRow("DELETE") << "DELETE" << false;
        QTest::newRow("POST") << "POST" << true;
        QTest::newRow("PATCH") << "PATCH" << true;
        // "post" in lower case gets no body, since only the exact "POST" and "PATCH" carry one.
        QTest::newRow("post, lower case") << "post" << false;
    }
    void bodyOnlyWithPostAndPatch()
    {
        QFETCH(QString, method);
        QFETCH(bool, sent);
        server().setReply(method.toUtf8(), "/x", {200, "{}"});
        // Unicode with quotes, plus 2^53 + 1, which a double would round to 2^53.
        const QJsonObject body{{"name", "Ünïcode \"q\""}, {"count", 9007199254740993LL}};
        const Outcomes out = send<Empty>("/x", method, false, body);
        QTRY_COMPARE(out->size(), 1);
        const auto requests = server().requests(method.toUtf8(), "/x");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Content-Type"), QByteArray("application/json"));
        if (sent) {
            QCOMPARE(QJsonDocument::fromJson(requests.first().body).object(), body);
            QVERIFY(requests.first().body.contains("9007199254740993")); // integers stay exact
        } else {
            QVERIFY(requests.first().body.isEmpty());
        }
    }

    void queryItemsAreEncoded()
    {
        // Characters that delimit a query (& = + / ? #), a space in a name and Cyrillic text must
        // all come back as the same pairs in the same order.
        const ApiService::QueryItems items{{"country", "Côte d'Ivoire & Co=1+2/3?#"}, {"free", "false"}, {"a b", "Россия"}};
        const Outcomes out = send<Empty>("/q", "GET", false, std::nullopt, items);
        QTRY_COMPARE(out->size(), 1);
        const QByteArray query = server().requests("GET", "/q").first().query;
        ApiService::QueryItems received;
        // Splitting on '&' and then the first '=' is enough here only because every delimiter
        // inside a name or value is percent-encoded.
        for (const QByteArray& pair : query.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            received.append({QUrl::fromPercentEncoding(pair.left(eq)), QUrl::fromPercentEncoding(pair.mid(eq + 1))});
        }
        QCOMPARE(received, items);
    }

    void resultConvention_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("value");

        QTest::newRow("record, 200 {}") << "record" << 200 << QByteArray("{}") << "success" << QByteArray("decoded");
        // For a record, status 500 with a decodable body is still a success: the body decides, and
        // the status is passed on.
        QTest::newRow("record, 500 {}") << "record" << 500 << QByteArray("{}") << "success" << QByteArray("decoded");
        QTest::newRow("record, 200 []") << "record" << 200 << QByteArray("[]") << "failure" << QByteArray();
        QTest::newRow("record, wrong field type") << "record" << 200 << QByteArray(R"({"mainAd": 1})") << "failure" << QByteArray();
        QTest::newRow("record, not JSON") << "record" << 200 << QByteArray("<html>") << "failure" << QByteArray();
        QTest::newRow("record, empty body") << "record" << 200 << QByteArray() << "failure" << QByteArray();
        QTest::newRow("list, 401 object") << "list" << 401 << QByteArray(R"({"error":"x"})") << "failure" << QByteArray();
        QTest::newRow("list, 200 []") << "list" << 200 << QByteArray("[]") << "success" << QByteArray("decoded");
        // One element that does not decode fails the whole list.
        QTest::newRow("list, one bad element") << "list" << 200 << QByteArray(R"([{}, {"id": 5}])") << "failure" << QByteArray();
        // Empty accepts any JSON value, such as null or a string under 403, but not an empty body,
        // a 204 or plain text.
        QTest::newRow("Empty, null") << "empty" << 200 << QByteArray("null") << "success" << QByteArray("decoded");
        QTest::newRow("Empty, string") << "empty" << 403 << QByteArray("\"x\"") << "success" << QByteArray("decoded");
        QTest::newRow("Empty, empty body") << "empty" << 200 << QByteArray() << "failure" << QByteArray();
        QTest::newRow("Empty, 204") << "empty" << 204 << QByteArray() << "failure" << QByteArray();
        QTest::newRow("Empty, plain text") << "empty" << 200 << QByteArray("ok") << "failure" << QByteArray();
        QTest::newRow("bool, true") << "bool" << 200 << QByteArray("true") << "success" << QByteArray("true");
        QTest::newRow("bool, 500 false") << "bool" << 500 << QByteArray("false") << "success" << QByteArray("false");
        // The number 1 is not a JSON boolean, so bool fails.
        QTest::newRow("bool, 1") << "bool" << 200 << QByteArray("1") << "failure" << QByteArray();
        // RawBody takes any bytes, even empty ones or bytes that are not UTF-8, at any status.
        QTest::newRow("raw, empty body") << "raw" << 200 << QByteArray() << "success" << QByteArray("");
        QTest::newRow("raw, 404 page") << "raw" << 404 << QByteArray("<html>\xff</html>") << "success" << QByteArray("<html>\xff</html>");
    }
    void resultConvention()
    {
        QFETCH(QString, type);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QByteArray, value);
        server().setReply("GET", "/r", {status, body});
        Outcomes out;
        if (type == "record")
            out = send<SystemDataDTO>("/r");
        else if (type == "list")
            out = send<QList<InfoScreenDTO>>("/r");
        else if (type == "empty")
            out = send<Empty>("/r");
        else if (type == "bool")
            out = send<bool>("/r");
        else
            out = send<RawBody>("/r");
        QTRY_COMPARE(out->size(), 1);
        settle();
        QCOMPARE(out->size(), 1); // exactly one call
        QCOMPARE(out->first().kind, kind);
        QCOMPARE(out->first().status, status);
        QCOMPARE(out->first().value, value);
        // The status line always comes first; a body that does not decode adds its reason.
        const qsizetype at = m_bed.lines.indexOf(QStringLiteral("/r - %1").arg(status));
        QVERIFY2(at >= 0, qPrintable(m_bed.lines.join('\n')));
        if (kind == "failure") {
            QVERIFY(m_bed.lines.value(at + 1).startsWith("/r, error: "));
            // The error line gives a reason and does not echo the body's text.
            QVERIFY(!m_bed.lines.value(at + 1).contains(QString::fromUtf8(body)) || body.isEmpty());
        }
    }

    void noReplyIsMinusOne_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("reply over the size limit") << "oversize";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("redirect to a plain http host") << "redirect";
    }
    void noReplyIsMinusOne()
    {
        QFETCH(QString, how);
        // Priming stores the base address first, so the failure hits the request itself and not
        // discovery.
        QVERIFY(m_bed.primeBaseAddress());
        ApiService::Limits limits;
        if (how == "drop") {
            server().setReply("GET", "/n", {200, "{}", {}, 0, true});
        } else if (how == "timeout") {
            // A time-out of 300 ms against a reply delayed by 5000 ms.
            limits.timeoutMs = 300;
            server().setReply("GET", "/n", {200, "{}", {}, 5000, false});
        } else if (how == "oversize") {
            limits.maxReplyBytes = 1000;
            // 5000 spaces plus "{}" make 5002 bytes, over the 1000-byte limit.
            server().setReply("GET", "/n", {200, QByteArray(5000, ' ') + "{}"});
        } else if (how == "refused") {
            // A port that is closed at once refuses the request, while the "/config" mirror on the
            // live server still answers.
            TestHttpServer closed;
            QVERIFY(closed.listen());
            const QString base = closed.url();
            closed.close();
            ApiService::resetSharedForTests({server().url("/config")});
            useBase(base);
        } else {
            // A redirect from the test server to plain http on localhost, which the "plain http"
            // discovery rows also treat as unusable.
            server().setReply("GET", "/n", {302, {}, {{"Location", "http://localhost:1/n"}}, 0, false});
        }
        // Rows that set nothing apply a default Limits.
        ApiService::shared().setLimitsForTests(limits);
        const Outcomes out = send<Empty>("/n");
        QTRY_COMPARE_WITH_TIMEOUT(out->size(), 1, 10000);
        settle();
        QCOMPARE(out->size(), 1);
        QCOMPARE(out->first().kind, QString("failure"));
        QCOMPARE(out->first().status, -1);
        // failure(-1) runs before its line is printed.
        const qsizetype at = m_bed.lines.indexOf(QRegularExpression("^/n, error: .+"));
        QVERIFY2(at >= 0, qPrintable(m_bed.lines.join('\n')));
        // linesBefore equal to the error line's index means the closure was called before that
        // line was printed.
        QCOMPARE(out->first().linesBefore, at);
        // A failed request never forgets the base address.
        QVERIFY(ApiService::shared().apiUrl().has_value());
    }

    // Each reply type has a size that fits its real replies; a larger reply, or a list of
    // more records than any real one, fails like a reply that does not decode.
    void replySizes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        // Trailing spaces keep the JSON valid, so only the size decides. For example, a 10-byte
        // record plus 200 KiB stays under 256 KiB.
        const auto padded = [](const QByteArray& json, int bytes) { return json + QByteArray(bytes, ' '); };
        const auto records = [](int count) {
            QByteArray list = "[";
            for (int i = 0; i < count; ++i)
                list += i ? ",{}" : "{}";
            return list + "]";
        };
        QTest::newRow("a record under 256 KiB") << "record" << padded(R"({"id":"u"})", 200 * 1024) << "success 200";
        QTest::newRow("a record over 256 KiB") << "record" << padded(R"({"id":"u"})", 300 * 1024) << "failure 200";
        // 10000 records are accepted and one more fails, even though 10001 "{}" entries are only
        // about 30 KiB.
        QTest::newRow("10000 records") << "list" << records(10000) << "success 200";
        QTest::newRow("10001 records") << "list" << records(10001) << "failure 200";
        // Over 4 MiB fails even though the list holds a single record.
        QTest::newRow("a list over 4 MiB") << "list" << padded("[{}]", 5 * 1024 * 1024) << "failure 200";
        // 900 KiB of raw bytes are accepted, while 2 MiB fail.
        QTest::newRow("raw bytes under 1 MiB") << "raw" << QByteArray(900 * 1024, 'p') << "success 200";
        QTest::newRow("raw bytes over 1 MiB") << "raw" << QByteArray(2 * 1024 * 1024, 'p') << "failure 200";
    }
    void replySizes()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QVERIFY(m_bed.primeBaseAddress());
        server().setReply("GET", "/n", {200, body});
        const Outcomes out = type == "record" ? send<UserDTO>("/n")
                           : type == "list"   ? send<QList<ServerPtr>>("/n")
                                              : send<RawBody>("/n");
        QTRY_COMPARE_WITH_TIMEOUT(out->size(), 1, 10000);
        QCOMPARE(out->first().kind + ' ' + QString::number(out->first().status), outcome);
        if (outcome.startsWith("failure"))
            QVERIFY(m_bed.printed("/n, error: "));
        settle();
        QCOMPARE(out->size(), 1);
    }

    // Replies that never end, announce more than any cap or drip for ever are cut before
    // their bytes are in memory: what the server managed to send before the cut is the cap
    // and what the kernel's buffers hold, not what the network thread read ahead. That holds
    // for a request with a body as for one without, and after a redirect (307 keeps the
    // method and the body), where Qt starts the transfer anew.
    void misbehavingRepliesAreCut_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<qint64>("cap"); // bytes the reply may hold
        using Mode = EndlessHttpServer::Mode;
        // The per-type cap for a record, used as the most body bytes the endless server may have
        // sent before the cut.
        const qint64 record = ReplyCap<UserDTO>::bytes;
        QTest::newRow("endless record") << int(Mode::endless) << "GET" << false << "record" << "failure 200" << record;
        QTest::newRow("endless record to a POST") << int(Mode::endless) << "POST" << false << "record" << "failure 200" << record;
        QTest::newRow("endless record after a redirect") << int(Mode::endless) << "GET" << true << "record" << "failure 200" << record;
        QTest::newRow("endless record to a POST after a redirect") << int(Mode::endless) << "POST" << true << "record" << "failure 200" << record;
        QTest::newRow("endless list") << int(Mode::endless) << "GET" << false << "list" << "failure 200" << qint64(ReplyCap<QList<ServerPtr>>::bytes);
        // A reply that announces 2 GiB is refused on its header: status -1 and a cap of 0 body
        // bytes.
        QTest::newRow("2 GiB announced") << int(Mode::announced) << "GET" << false << "record" << "failure -1" << qint64(0);
        QTest::newRow("2 GiB announced to a POST") << int(Mode::announced) << "POST" << false << "record" << "failure -1" << qint64(0);
        // A slow drip fails with -1 once the deadline passes, having sent at most 1000 body bytes
        // plus slack.
        QTest::newRow("drip") << int(Mode::drip) << "GET" << false << "record" << "failure -1" << qint64(1000);
    }
    void misbehavingRepliesAreCut()
    {
        QFETCH(int, mode);
        QFETCH(QString, method);
        QFETCH(bool, redirected);
        QFETCH(QString, type);
        QFETCH(QString, outcome);
        QFETCH(qint64, cap);
        EndlessHttpServer endless{EndlessHttpServer::Mode(mode)};
        QVERIFY(endless.start());
        const QString path = QStringLiteral("/api/v1/system/");
        if (redirected) {
            useBase(server().url(QString()));
            // A 307 from the test server moves the request to the endless server, keeping the
            // method and body.
            server().setReply(method.toUtf8(), path.toUtf8(), {307, {}, {{"Location", endless.url(path).toUtf8()}}, 0, false});
        } else {
            useBase(endless.url(QString()));
        }
        ApiService::Limits limits;
        if (mode == int(EndlessHttpServer::Mode::drip))
            limits.deadlineMs = 2000; // the drip would take 200 s
        ApiService::shared().setLimitsForTests(limits);
        // POST rows carry a body, to show that a request with a body is cut the same way.
        const std::optional<QJsonObject> body = method == "POST" ? std::optional(QJsonObject{{"name", "x"}}) : std::nullopt;
        const Outcomes out = type == "record" ? send<UserDTO>(path, method, false, body) : send<QList<ServerPtr>>(path, method, false, body);
        // Well within the transfer time-out: an announced body is refused on its header.
        QTRY_COMPARE_WITH_TIMEOUT(out->size(), 1, 30000);
        QCOMPARE(out->first().kind + ' ' + QString::number(out->first().status), outcome);
        // The endless server must see its connection closed, which shows the transfer was stopped
        // and not just ignored.
        QTRY_COMPARE_WITH_TIMEOUT(endless.connectionsClosed(), 1, 10000);
        // Only one request reached the endless server, so the cut request was not retried.
        QCOMPARE(endless.requestsReceived(), 1);
        if (redirected)
            QCOMPARE(server().requests(method.toUtf8(), path.toUtf8()).size(), 1);
        qInfo("sent before the cut: %lld bytes", endless.bodyBytesSent());
        // readAheadSlack allows for bytes the kernel's socket buffers hold beyond the cap.
        QVERIFY2(endless.bodyBytesSent() <= cap + EndlessHttpServer::readAheadSlack, qPrintable(QString::number(endless.bodyBytesSent())));
    }

    // The configuration document is held to its own small cap.
    void endlessMirrorDocumentIsCut()
    {
        EndlessHttpServer endless(EndlessHttpServer::Mode::endless);
        QVERIFY(endless.start());
        // A mirror that streams without end. Its document must be cut, and no address is stored.
        ApiService::resetSharedForTests({endless.url("/config.json")});
        const Outcomes out = send<Empty>("/n");
        QTRY_COMPARE_WITH_TIMEOUT(endless.connectionsClosed(), 1, 30000);
        constexpr qint64 documentCap = 64 * 1024;
        QVERIFY2(endless.bodyBytesSent() <= documentCap + EndlessHttpServer::readAheadSlack, qPrintable(QString::number(endless.bodyBytesSent())));
        QVERIFY(!ApiService::shared().apiUrl());
        QTest::qWait(100);
        QVERIFY(out->isEmpty()); // dropped: no mirror gave an address
    }

    void redirectWithinTheServiceIsFollowed()
    {
        // A 301 to another path on the same server is followed, and the result comes from "/new".
        server().setReply("GET", "/old", {301, {}, {{"Location", server().url("/new").toUtf8()}}, 0, false});
        server().setReply("GET", "/new", {200, "true"});
        const Outcomes out = send<bool>("/old");
        QTRY_COMPARE(out->size(), 1);
        QCOMPARE(out->first().kind, QString("success"));
        QCOMPARE(out->first().value, QByteArray("true"));
    }

    // The bearer token never travels to another origin, even one the client may talk to.
    void tokenDoesNotFollowRedirectToAnotherOrigin()
    {
        // Another listening server on another port is another origin.
        TestHttpServer other;
        QVERIFY(other.listen());
        other.setReply("GET", "/elsewhere", {200, "{}"});
        m_bed.signedIn("tok-2");
        server().setReply("GET", "/moved", {302, {}, {{"Location", other.url("/elsewhere").toUtf8()}}, 0, false});
        const Outcomes out = send<Empty>("/moved", "GET", true);
        QTRY_COMPARE(out->size(), 1);
        // The redirect ends the request with -1, and the other server receives nothing, so the
        // token never reaches it.
        QCOMPARE(out->first().status, -1);
        QVERIFY(other.requests().isEmpty());
    }

    void baseAddressForms_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("receivedPath"); // empty: nothing may be sent
        // "%1" is replaced with the test server's URL.
        QTest::newRow("as given") << "%1" << QByteArray("/api/v1/system/");
        // Stored with its trailing "/"; Qt's HTTP layer sends the path with empty segments merged.
        QTest::newRow("trailing slash") << "%1/" << QByteArray("/api/v1/system/");
        QTest::newRow("with a path") << "%1/svc" << QByteArray("/svc/api/v1/system/");
        // Empty text is stored as the address, but no request is sent to it.
        QTest::newRow("empty text") << "" << QByteArray();
        QTest::newRow("scheme only") << "http:" << QByteArray();
        // Plain http to localhost is stored but not used; "<port>" becomes the live server's port.
        QTest::newRow("plain http, not 127.0.0.1") << "http://localhost:<port>" << QByteArray();
        QTest::newRow("not http") << "ftp://127.0.0.1:<port>" << QByteArray();
    }
    void baseAddressForms()
    {
        QFETCH(QString, base);
        QFETCH(QByteArray, receivedPath);
        const QString address = QString(base).replace("%1", server().url()).replace("<port>", QString::number(server().port()));
        useBase(address);
        server().setFallbackReply({200, "{}"});
        const Outcomes out = send<SystemDataDTO>("/api/v1/system/");
        QTRY_VERIFY(ApiService::shared().apiUrl().has_value());
        // Every form is stored unchanged, even one no request can use.
        QCOMPARE(*ApiService::shared().apiUrl(), address); // stored exactly as given
        if (receivedPath.isEmpty()) {
            QTest::qWait(50);
            QVERIFY(out->isEmpty());
            // Only the mirror fetch reached the server.
            QCOMPARE(server().requests().size(), 1); // the mirror only
        } else {
            QTRY_COMPARE(out->size(), 1);
            QCOMPARE(server().requests().last().path, receivedPath);
        }
    }

    void tlsCertificateVerification_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("signed by a trusted CA") << true;
        QTest::newRow("self-signed") << false;
    }
    void tlsCertificateVerification()
    {
        if (!m_haveCerts)
            QSKIP("no TLS certificates");
        QFETCH(bool, trusted);
        TestHttpServer tls;
        // The trusted row serves the CA-signed chain; the other row serves a self-signed
        // certificate.
        QVERIFY(trusted ? tls.listenTls(m_certs.serverChain(), m_certs.serverKey)
                        : tls.listenTls({m_certs.selfSigned}, m_certs.selfSignedKey));
        tls.setReply("GET", "/api/v1/system/", {200, "{}"});
        // The base address itself is https, so certificate checks apply to the API request as well
        // as to mirrors.
        useBase(tls.url());
        const Outcomes out = send<SystemDataDTO>("/api/v1/system/");
        QTRY_COMPARE_WITH_TIMEOUT(out->size(), 1, 10000);
        // An untrusted certificate fails with -1 before any request reaches the server.
        QCOMPARE(out->first().status, trusted ? 200 : -1);
        QCOMPARE(tls.requests().size(), trusted ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_ApiRequest)
#include "tst_ApiRequest.moc"
