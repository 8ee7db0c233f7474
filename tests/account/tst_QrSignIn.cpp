// The QR road: the profile asks the service for a QR id and its picture (a local HTTP
// server), and the QR channel waits on the id's topic (a local STOMP broker) for the token
// that another device's confirmation sends. Only a string token on the current id's topic
// signs in; nothing prints a token or a body.
#include "account/ProfileVM.h"
#include "account/QRCodeSignin.h"
#include "state/StoreVM.h"
#include "support/ApiTestBed.h"
#include "support/FakeStompBroker.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
QByteArray pngPicture()
{
    QImage image(21, 21, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
}

class tst_QrSignIn : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    FakeStompBroker m_broker;
    QStringList m_tokens; // every access token written since init()
    QMetaObject::Connection m_tokenWatch;

    QStringList subscriptions() const
    {
        QStringList destinations;
        for (const FakeStompBroker::Frame& f : m_broker.frames()) {
            if (f.command == QLatin1String("SUBSCRIBE"))
                destinations << f.headers.value(QStringLiteral("destination"));
        }
        return destinations;
    }

    void serveQr(const QString& id, const QByteArray& picture = pngPicture())
    {
        m_bed.server.setReply("POST", "/api/v1/auth/qr/start", {200, QJsonDocument(QJsonObject{{"id", id}}).toJson()});
        m_bed.server.setReply("GET", "/api/v1/auth/qr/image/" + id.toUtf8(), {200, picture, {{"Content-Type", "image/png"}}});
    }

    bool subscribedTo(const QString& id)
    {
        return QTest::qWaitFor([&] { return subscriptions().contains(QRCodeSignin::topicPrefix + id); }, 10000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_broker.listen()); }

    void init()
    {
        QVERIFY(m_bed.reset());
        m_bed.server.setReply("GET", "/api/v1/user/me", {200, R"({"id":"u1","email":"qr@b.example"})"});
        m_broker.clearFrames();
        QRCodeSignin::resetSharedForTests(m_broker.url());
        m_tokens.clear();
        QObject::disconnect(m_tokenWatch);
        m_tokenWatch = connect(&StoreVM::shared(), &StoreVM::accessTokenChanged, this,
                               [this] { m_tokens << StoreVM::shared().accessToken(); });
    }

    // The block's appearance: a QR id, its picture, and a subscription to its topic.
    void appearanceShowsThePictureAndSubscribes()
    {
        serveQr(QStringLiteral("q-1"));
        ProfileVM vm;
        vm.startQrSignIn();
        QTRY_VERIFY(vm.hasQrAuthImage());
        QCOMPARE(vm.qrAuthImage().size(), QSize(21, 21));
        QVERIFY(subscribedTo(QStringLiteral("q-1")));
        const auto subscribe = m_broker.frames().last();
        QCOMPARE(subscribe.headers.value(QStringLiteral("ack")), QStringLiteral("auto"));
        const auto connect = m_broker.frames().first();
        QCOMPARE(connect.command, QStringLiteral("CONNECT"));
        QCOMPARE(connect.headers.value(QStringLiteral("accept-version")), QStringLiteral("1.1,1.2"));

        const QJsonObject body = QJsonDocument::fromJson(m_bed.server.requests("POST", "/api/v1/auth/qr/start").first().body).object();
        QCOMPARE(body.value("platform").toString(), QStringLiteral("MACOS"));
        QVERIFY(body.contains("deviceId") && body.contains("deviceName"));
        QVERIFY(m_bed.printed(QStringLiteral("subscribe stomp")));
    }

    // Picture bytes that are no picture: no picture, but the channel waits all the same.
    void unreadablePictureStillOpensTheChannel()
    {
        serveQr(QStringLiteral("q-2"), "definitely not an image");
        ProfileVM vm;
        vm.startQrSignIn();
        QVERIFY(subscribedTo(QStringLiteral("q-2")));
        QVERIFY(!vm.hasQrAuthImage());
    }

    // No id, no picture: nothing is shown and no channel is opened.
    void failedStartOpensNoChannel_data()
    {
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<QByteArray>("startBody");
        QTest::addColumn<int>("imageStatus");
        QTest::newRow("start 500") << 500 << QByteArray(R"({"id":"q"})") << 200;
        QTest::newRow("start without id") << 200 << QByteArray("{}") << 200;
        QTest::newRow("start no JSON") << 200 << QByteArray("<html/>") << 200;
        QTest::newRow("picture 404") << 200 << QByteArray(R"({"id":"q"})") << 404;
    }
    void failedStartOpensNoChannel()
    {
        QFETCH(int, startStatus);
        QFETCH(QByteArray, startBody);
        QFETCH(int, imageStatus);
        m_bed.server.setReply("POST", "/api/v1/auth/qr/start", {startStatus, startBody});
        m_bed.server.setReply("GET", "/api/v1/auth/qr/image/q", {imageStatus, pngPicture()});
        const int connections = m_broker.connectionCount();
        ProfileVM vm;
        vm.startQrSignIn();
        QTRY_VERIFY(!m_bed.server.requests("POST", "/api/v1/auth/qr/start").isEmpty());
        if (startStatus == 200 && startBody.contains("id"))
            QTRY_VERIFY(!m_bed.server.requests("GET", "/api/v1/auth/qr/image/q").isEmpty());
        QTest::qWait(200);
        QVERIFY(!vm.hasQrAuthImage());
        QCOMPARE(m_broker.connectionCount(), connections);
        QVERIFY(!QRCodeSignin::shared().id());
    }

    // What each pushed message does. A message that does not sign in is followed by a good
    // one, so that the test knows it was handled before looking.
    void replies_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("signsIn");
        QTest::addColumn<QString>("line");
        const QString topic = QRCodeSignin::topicPrefix + QStringLiteral("q-3");
        QTest::newRow("token on the topic") << topic << R"({"token":"qr-token-1","refreshToken":"r"})" << true << "";
        QTest::newRow("token on another QR id") << QRCodeSignin::topicPrefix + "q-9" << R"({"token":"qr-token-1"})" << false
                                                << "another destination";
        QTest::newRow("token on the chat topic") << "/topic/assistant-chat/new-message/u1" << R"({"token":"qr-token-1"})"
                                                 << false << "another destination";
        QTest::newRow("token a number") << topic << R"({"token":12345})" << false << "";
        QTest::newRow("no token") << topic << R"({"refreshToken":"qr-token-1"})" << false << "";
        QTest::newRow("not an object") << topic << R"(["qr-token-1"])" << false << "";
        QTest::newRow("no JSON") << topic << "qr-token-1 {" << false << "no JSON";
        QTest::newRow("binary body") << topic << "cXItdG9rZW4tMQ==" << false << "binary message";
        // Only a token that can travel in a header as it is may be kept.
        QTest::newRow("empty token") << topic << R"({"token":""})" << false << "no usable token";
        QTest::newRow("CR LF in the token") << topic << R"({"token":"qr-token-1
X-Injected: 1"})" << false
                                            << "no usable token";
        QTest::newRow("overlong token") << topic << QStringLiteral(R"({"token":"qr-token-%1"})").arg(QString(9000, u'a'))
                                        << false << "no usable token";
    }
    void replies()
    {
        QFETCH(QString, destination);
        QFETCH(QString, body);
        QFETCH(bool, signsIn);
        QFETCH(QString, line);
        QRCodeSignin::shared().start(QStringLiteral("q-3"));
        QVERIFY(subscribedTo(QStringLiteral("q-3")));

        m_broker.sendMessage(destination, body);
        if (!signsIn)
            m_broker.sendMessage(QRCodeSignin::topicPrefix + "q-3", R"({"token":"after"})");
        const QString expected = signsIn ? QStringLiteral("qr-token-1") : QStringLiteral("after");
        QTRY_COMPARE(StoreVM::shared().accessToken(), expected);
        QCOMPARE(m_tokens, QStringList{expected});
        if (!line.isEmpty())
            QVERIFY2(m_bed.printed(line), qPrintable(m_bed.lines.join('\n')));
        for (const QString& printed : std::as_const(m_bed.lines)) {
            QVERIFY2(!printed.contains(QStringLiteral("qr-token")) && !printed.contains(QStringLiteral("after"))
                         && !printed.contains(QStringLiteral("cXIt")),
                     qPrintable(printed));
        }
    }

    // A second appearance: a new id, a new connection, and only the new topic counts.
    void secondAppearanceSubscribesToTheNewId()
    {
        serveQr(QStringLiteral("q-4"));
        ProfileVM vm;
        vm.startQrSignIn();
        QVERIFY(subscribedTo(QStringLiteral("q-4")));
        const int connections = m_broker.connectionCount();

        serveQr(QStringLiteral("q-5"));
        vm.startQrSignIn();
        QVERIFY(subscribedTo(QStringLiteral("q-5")));
        QCOMPARE(m_broker.connectionCount(), connections + 1);
        QCOMPARE(*QRCodeSignin::shared().id(), QStringLiteral("q-5"));

        m_broker.sendMessage(QRCodeSignin::topicPrefix + "q-4", R"({"token":"old"})");
        m_broker.sendMessage(QRCodeSignin::topicPrefix + "q-5", R"({"token":"new"})");
        QTRY_COMPARE(StoreVM::shared().accessToken(), QStringLiteral("new"));
        QCOMPARE(m_tokens, QStringList{"new"});
    }

    // A dropped channel forgets the id: a later STOMP connect subscribes to nothing.
    void droppedChannelForgetsTheId()
    {
        QRCodeSignin::shared().start(QStringLiteral("q-6"));
        QVERIFY(subscribedTo(QStringLiteral("q-6")));
        m_broker.closeClient();
        QTRY_VERIFY(!QRCodeSignin::shared().id());
        m_broker.clearFrames();
        QRCodeSignin::shared().connect();
        QTRY_COMPARE(QRCodeSignin::shared().client()->status(), StompConnectionStatus::fullyConnected);
        QTest::qWait(100);
        QVERIFY(subscriptions().isEmpty());
    }

    // The channel pings while it is open, like the chat's: brokers close a silent socket.
    void channelPings()
    {
        StompClient* client = QRCodeSignin::shared().client();
        QVERIFY(client->autoPingEnabled());
        QCOMPARE(client->pingInterval(), QRCodeSignin::pingIntervalSeconds);
    }

    // The channel ends while the code is on screen and nobody is signed in: a new code comes,
    // and it signs in. Off screen, nothing starts.
    void lostChannelBringsANewCode_data()
    {
        using End = std::function<void(FakeStompBroker&)>;
        QTest::addColumn<End>("end");
        QTest::addColumn<bool>("onScreen");
        QTest::newRow("closed by the broker") << End([](FakeStompBroker& b) { b.closeClient(); }) << true;
        QTest::newRow("dropped") << End([](FakeStompBroker& b) { b.dropClient(); }) << true;
        QTest::newRow("ERROR frame") << End([](FakeStompBroker& b) { b.sendError(QStringLiteral("Session closed.")); }) << true;
        QTest::newRow("idle close") << End([](FakeStompBroker& b) { b.closeWhenIdle(200); }) << true;
        QTest::newRow("off screen") << End([](FakeStompBroker& b) { b.closeClient(); }) << false;
    }
    void lostChannelBringsANewCode()
    {
        using End = std::function<void(FakeStompBroker&)>;
        QFETCH(End, end);
        QFETCH(bool, onScreen);
        serveQr(QStringLiteral("q-20"));
        ProfileVM vm;
        vm.setQrOnScreen(onScreen);
        vm.startQrSignIn();
        QVERIFY(subscribedTo(QStringLiteral("q-20")));
        serveQr(QStringLiteral("q-21"));
        end(m_broker);
        QTRY_VERIFY(!QRCodeSignin::shared().id());
        m_broker.closeWhenIdle(0);
        if (!onScreen) {
            QTest::qWait(ProfileVM::qrRestartDelayMs + 500);
            QCOMPARE(m_bed.server.requests("POST", "/api/v1/auth/qr/start").size(), 1);
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return subscriptions().contains(QRCodeSignin::topicPrefix + "q-21"); },
                                ProfileVM::qrRestartDelayMs + 10000));
        QCOMPARE(m_bed.server.requests("POST", "/api/v1/auth/qr/start").size(), 2);
        m_broker.sendMessage(QRCodeSignin::topicPrefix + "q-21", R"({"token":"qr-new"})");
        QTRY_COMPARE(StoreVM::shared().accessToken(), QStringLiteral("qr-new"));
    }

    // A first open that fails (the broker refuses) leaves no dead code on screen either.
    void failedOpenBringsANewCode()
    {
        const quint16 port = m_broker.port();
        m_broker.stopListening();
        serveQr(QStringLiteral("q-22"));
        ProfileVM vm;
        vm.setQrOnScreen(true);
        vm.startQrSignIn();
        QTRY_VERIFY(vm.hasQrAuthImage());
        QTRY_VERIFY(!QRCodeSignin::shared().id());
        serveQr(QStringLiteral("q-23"));
        QVERIFY(m_broker.listen(port));
        QVERIFY(QTest::qWaitFor([&] { return subscriptions().contains(QRCodeSignin::topicPrefix + "q-23"); },
                                ProfileVM::qrRestartDelayMs + 10000));
    }

    // Signed in by another road: the channel closes and forgets its id, no new code starts,
    // and a confirmation that still arrives cannot switch the account.
    void signInElsewhereEndsTheQrSignIn()
    {
        serveQr(QStringLiteral("q-24"));
        ProfileVM vm;
        vm.setQrOnScreen(true);
        vm.startQrSignIn();
        QVERIFY(subscribedTo(QStringLiteral("q-24")));
        QSignalSpy closed(&m_broker, &FakeStompBroker::clientDisconnected);
        StoreVM::shared().setAccessToken(QStringLiteral("email-token"));
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!QRCodeSignin::shared().id());
        QRCodeSignin::shared().saveToken(QStringLiteral("qr-late"));
        QCOMPARE(StoreVM::shared().accessToken(), QStringLiteral("email-token"));
        QVERIFY(m_bed.printed(QStringLiteral("a token that arrived while signed in was ignored")));
        QTest::qWait(ProfileVM::qrRestartDelayMs + 500);
        QCOMPARE(m_bed.server.requests("POST", "/api/v1/auth/qr/start").size(), 1);
        QCOMPARE(m_tokens, QStringList{"email-token"});
    }

    // An address that is neither wss nor ws on 127.0.0.1 gives no client.
    void foreignPlainAddressGivesNoClient()
    {
        QRCodeSignin::resetSharedForTests(QUrl(QStringLiteral("ws://192.0.2.1/ws")));
        QVERIFY(!QRCodeSignin::shared().client());
        QRCodeSignin::shared().start(QStringLiteral("q-7"));
        QTRY_VERIFY(QRCodeSignin::shared().id().has_value());
    }

    void cleanupTestCase()
    {
        QRCodeSignin::resetSharedForTests(QUrl());
    }
};

QTEST_MAIN(tst_QrSignIn)
#include "tst_QrSignIn.moc"
