#include "platform/UserDefaults.h"
#include "platform/analytics/GoogleAnalytics.h"

#include <QHttpServer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// Registering Settings as a metatype lets debugLogOnly_data use it as a QTest data column.
Q_DECLARE_METATYPE(GoogleAnalytics::Settings)

// The GA4 Measurement Protocol sender against a collect endpoint on 127.0.0.1. main() points
// the build's settings at that endpoint before anything reads them.
class tst_GoogleAnalytics : public QObject
{
    Q_OBJECT

public:
    tst_GoogleAnalytics()
    {
        // Each request is appended in arrival order and answered 204 No Content, so the sender
        // sees success without a body.
        m_server.route("/mp/collect", [this](const QHttpServerRequest& request) {
            m_received.append({request.method(), request.url(), request.value("Content-Type"), request.body()});
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NoContent);
        });
        // Port 0 lets the system choose a free port; listen returns 0 on failure, which
        // initTestCase checks before any test runs.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(m_port); }
    quint16 port() const { return m_port; }

private:
    struct Received {
        QHttpServerRequest::Method method;
        QUrl url;
        QByteArray contentType;
        QByteArray body;
    };
    QHttpServer m_server;
    quint16 m_port = 0;
    QList<Received> m_received;
    QTemporaryDir m_dir;

    // The braces fill endpoint, measurement id and api secret in that order, matching the fields
    // debugLogOnly_data reads back.
    GoogleAnalytics::Settings working() const { return {endpoint(), QStringLiteral("G-LOCAL"), QStringLiteral("local-secret")}; }

    // The one event of the next request the endpoint receives.
    QJsonObject nextBody()
    {
        // On a 10 s time-out it returns an empty object, so the caller's comparison fails instead
        // of hanging; takeFirst consumes the request, so the next call sees the following one.
        if (!QTest::qWaitFor([this] { return !m_received.isEmpty(); }, 10000))
            return {};
        return QJsonDocument::fromJson(m_received.takeFirst().body).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_port != 0);
        UserDefaults::standard().setFilePath(m_dir.filePath("defaults.json"));
    }

    void init()
    {
        m_received.clear();
        // Clearing the id makes each test start as a fresh installation; clientIdIsMadeOnceAndKept
        // then plants a value of the wrong kind under it.
        UserDefaults::standard().remove(GoogleAnalytics::clientIdKey);
    }

    // The application's instance takes the endpoint, measurement id and secret of the build.
    void postsToTheCollectEndpoint()
    {
        GoogleAnalytics::shared().logEvent(QStringLiteral("start_vpn"),
                                           QVariantMap{{"vpn_country", "Germany"}, {"selected_protocol", "IKEv2"}});
        // The send is asynchronous, so the request is awaited rather than checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 10000);
        const Received request = m_received.takeFirst();
        QCOMPARE(request.method, QHttpServerRequest::Method::Post);
        QCOMPARE(request.url.path(), QStringLiteral("/mp/collect"));
        const QUrlQuery query(request.url);
        // These values come from the environment set in main(), not from working(), which shows
        // the shared instance takes the build's settings.
        QCOMPARE(query.queryItemValue("measurement_id"), QStringLiteral("G-BUILD"));
        QCOMPARE(query.queryItemValue("api_secret"), QStringLiteral("build-secret"));
        QCOMPARE(request.contentType, QByteArray("application/json"));

        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // QJsonObject::keys() is sorted, so this proves the body has exactly these two keys and
        // nothing else.
        QCOMPARE(body.keys(), QStringList({"client_id", "events"}));
        // value_or("?") keeps a missing stored id from ever matching the posted one.
        QCOMPARE(body.value("client_id").toString(), UserDefaults::standard().string(GoogleAnalytics::clientIdKey).value_or("?"));
        const QJsonObject expected{{"name", "start_vpn"},
                                   {"params", QJsonObject{{"vpn_country", "Germany"}, {"selected_protocol", "IKEv2"}}}};
        QCOMPARE(body.value("events").toArray(), QJsonArray{expected});
    }

    void eventShape_data()
    {
        QTest::addColumn<QVariant>("parameters"); // invalid: no dictionary
        QTest::addColumn<QJsonObject>("expected");
        // Without a dictionary the event has no "params" key at all, while an empty dictionary
        // still gives an empty "params" object.
        QTest::newRow("no dictionary") << QVariant() << QJsonObject{{"name", "registrationstart"}};
        QTest::newRow("empty dictionary") << QVariant(QVariantMap())
                                          << QJsonObject{{"name", "registrationstart"}, {"params", QJsonObject()}};
        QTest::newRow("text values") << QVariant(QVariantMap{{"deviceid", "serial"}, {"hashid", "unregistered"}})
                                     << QJsonObject{{"name", "registrationstart"},
                                                    {"params", QJsonObject{{"deviceid", "serial"}, {"hashid", "unregistered"}}}};
    }
    void eventShape()
    {
        QFETCH(QVariant, parameters);
        QFETCH(QJsonObject, expected);
        GoogleAnalytics analytics(working());
        QSignalSpy logged(&analytics, &GoogleAnalytics::eventLogged);
        const auto dictionary = parameters.isValid() ? std::optional(parameters.toMap()) : std::nullopt;
        analytics.logEvent(QStringLiteral("registrationstart"), dictionary);

        QCOMPARE(logged.size(), 1);
        // The signal's second argument carries the parameters as passed, so the invalid QVariant
        // of the first row must come back unchanged.
        QCOMPARE(logged.at(0).at(1), parameters);
        QCOMPARE(nextBody().value("events").toArray(), QJsonArray{expected});
    }

    // One random id per installation, kept across instances (restarts); a value of another
    // kind under its key is replaced.
    void clientIdIsMadeOnceAndKept()
    {
        // A bool under the id key is a value of another kind, which the first instance must
        // replace with a string id.
        UserDefaults::standard().setBool(GoogleAnalytics::clientIdKey, true);
        QString first;
        {
            GoogleAnalytics analytics(working());
            analytics.logEvent(QStringLiteral("session_start"), QVariantMap());
            first = nextBody().value("client_id").toString();
        }
        QVERIFY(!first.isEmpty());
        QCOMPARE(UserDefaults::standard().string(GoogleAnalytics::clientIdKey), std::optional(first));
        GoogleAnalytics again(working());
        again.logEvent(QStringLiteral("session_start"), QVariantMap());
        again.logEvent(QStringLiteral("log_out"), QVariantMap());
        QCOMPARE(nextBody().value("client_id").toString(), first);
        QCOMPARE(nextBody().value("client_id").toString(), first);
    }

    // Without both ids, or with an endpoint other than https or http on 127.0.0.1, events
    // stay in the debug log.
    void debugLogOnly_data()
    {
        QTest::addColumn<GoogleAnalytics::Settings>("settings");
        const GoogleAnalytics::Settings ok = working();
        QTest::newRow("no measurement id") << GoogleAnalytics::Settings{ok.endpoint, QString(), ok.apiSecret};
        QTest::newRow("no api secret") << GoogleAnalytics::Settings{ok.endpoint, ok.measurementId, QString()};
        QTest::newRow("plain http off 127.0.0.1")
            << GoogleAnalytics::Settings{QStringLiteral("http://localhost:%1/mp/collect").arg(port()), ok.measurementId, ok.apiSecret};
        QTest::newRow("not a URL") << GoogleAnalytics::Settings{QStringLiteral("collect"), ok.measurementId, ok.apiSecret};
    }
    void debugLogOnly()
    {
        QFETCH(GoogleAnalytics::Settings, settings);
        GoogleAnalytics analytics(settings);
        QSignalSpy logged(&analytics, &GoogleAnalytics::eventLogged);
        analytics.logEvent(QStringLiteral("click_server"), QVariantMap());
        QCOMPARE(logged.size(), 1);
        QVERIFY(!analytics.isSending());
        // With no QNetworkReply child, no request was started.
        QVERIFY(analytics.findChildren<QNetworkReply*>().isEmpty());

        // A later sent event is the only one that arrives.
        GoogleAnalytics sender(working());
        sender.logEvent(QStringLiteral("marker"), std::nullopt);
        QCOMPARE(nextBody().value("events").toArray().at(0).toObject().value("name").toString(), QStringLiteral("marker"));
        // nextBody already took the marker, so an empty list shows the debug-only instance posted
        // nothing.
        QVERIFY(m_received.isEmpty());
    }

    // Events name the device and the user: by default nothing of them is printed; the debug
    // log shows them only when its category is switched on.
    void debugLogIsOffByDefault()
    {
        // A static list lets a capture-less lambda record messages, since only such a lambda
        // converts to a QtMessageHandler.
        static QStringList printed;
        printed.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
        // Default Settings lack both ids, so events only reach the debug log and nothing is sent.
        GoogleAnalytics analytics(GoogleAnalytics::Settings{});
        const QVariantMap parameters{{"deviceid", "device-7f3a"}, {"hashid", "user-42"}};
        analytics.logEvent(QStringLiteral("log_out"), parameters);
        const QStringList byDefault = printed;
        // The rule switches the debug category on for the second event only; resetting the rules
        // afterwards keeps later tests at the default.
        QLoggingCategory::setFilterRules(QStringLiteral("korvalent.analytics.debug=true"));
        analytics.logEvent(QStringLiteral("log_out"), parameters);
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);

        QCOMPARE(byDefault, QStringList());
        QVERIFY2(!printed.filter("device-7f3a").isEmpty(), qPrintable(printed.join('\n')));
    }

    // A request that fails (nobody listens) is dropped and cleaned up without a word.
    void failedSendIsDropped()
    {
        // A server that listens and is then destroyed leaves a port that was free and is now
        // closed, so the request is refused.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        GoogleAnalytics analytics({QStringLiteral("http://127.0.0.1:%1/mp/collect").arg(closedPort),
                                   QStringLiteral("G-LOCAL"), QStringLiteral("local-secret")});
        QSignalSpy logged(&analytics, &GoogleAnalytics::eventLogged);
        analytics.logEvent(QStringLiteral("stop_vpn"), QVariantMap{{"selected_protocol", "OpenVPN"}});
        QCOMPARE(logged.size(), 1);
        // The settings are valid, so a request starts; the reply must then leave the object's
        // children within 30 s.
        QVERIFY(analytics.isSending());
        QTRY_VERIFY_WITH_TIMEOUT(analytics.findChildren<QNetworkReply*>().isEmpty(), 30000);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Construction must come before qputenv, because endpoint() depends on the port the
    // constructor's listen obtained.
    tst_GoogleAnalytics test; // starts the endpoint, whose port the settings need
    qputenv("KORVALENT_GA_ENDPOINT", test.endpoint().toUtf8());
    qputenv("KORVALENT_GA_MEASUREMENT_ID", "G-BUILD");
    qputenv("KORVALENT_GA_API_SECRET", "build-secret");
    return QTest::qExec(&test, argc, argv);
}

#include "tst_GoogleAnalytics.moc"
