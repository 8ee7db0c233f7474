// A session whose account did not load: asked for again with a growing pause and at once
// when the user or the network gives a reason, against a local HTTP server that fails and
// then recovers; what the screens are told meanwhile.
#include "api/AccountReload.h"
#include "api/ApiService.h"
#include "platform/NetworkReachability.h"
#include "state/Localization.h"
#include "state/StoreVM.h"
#include "support/ApiTestBed.h"

#include <QPointer>
#include <QTest>

namespace {
const QByteArray kUser = "/api/v1/user/me";
constexpr int kLong = 3600 * 1000; // a pause no test waits for
}

class tst_AccountReload : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    QPointer<ManualNetworkReachability> m_network;

    qsizetype asked() const { return m_bed.server.requests("GET", kUser).size(); }

    AccountReload& startReload(int firstMs, int longestMs)
    {
        AccountReload::resetSharedForTests();
        AccountReload& reload = AccountReload::shared();
        reload.setPausesForTests(firstMs, longestMs);
        reload.start();
        return reload;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Localization::install(QLocale(QLocale::English)));
        NetworkReachability::setFactory([this](QObject* parent) {
            m_network = new ManualNetworkReachability(parent);
            return m_network.data();
        });
    }
    void cleanupTestCase() { NetworkReachability::setFactory({}); }
    void init()
    {
        QVERIFY(m_bed.reset());
        m_bed.server.setReply("GET", "/api/v1/assistant/", {200, "{}"});
        m_bed.server.setReply("GET", "/api/v1/user/companies", {200, "[]"});
    }

    // A failing service: loading first, then "cannot be reached", asked again by itself;
    // once the service answers, the account is there and nothing more is asked.
    void retriesUntilTheServiceRecovers()
    {
        m_bed.server.setReply("GET", kUser, {500, "Internal error"});
        AccountReload& reload = startReload(50, 50);
        QCOMPARE(reload.state(), AccountReload::State::ready);
        QCOMPARE(reload.statusText(), QString());

        StoreVM::shared().setAccessToken(QStringLiteral("tok-1")); // a sign-in: its own user request fails
        QCOMPARE(reload.state(), AccountReload::State::loading);
        QCOMPARE(reload.statusText(), QStringLiteral("Loading…"));
        QTRY_VERIFY_WITH_TIMEOUT(asked() >= 3, 10000);
        QTRY_COMPARE(reload.state(), AccountReload::State::unreachable);
        QCOMPARE(reload.statusText(), QStringLiteral("The service cannot be reached. Trying again…"));
        QVERIFY(StoreVM::shared().isSignedIn());
        QVERIFY(!StoreVM::shared().user());

        m_bed.server.setReply("GET", kUser, {200, R"({"id":"u1","email":"a@b.example"})"});
        QTRY_VERIFY_WITH_TIMEOUT(StoreVM::shared().user().has_value(), 10000);
        QCOMPARE(StoreVM::shared().user()->email, std::optional<QString>("a@b.example"));
        QCOMPARE(reload.state(), AccountReload::State::ready);
        QCOMPARE(reload.statusText(), QString());
        const qsizetype total = asked();
        QTest::qWait(300);
        QCOMPARE(asked(), total);
    }

    // Each failure doubles the pause before the next attempt, up to the longest.
    void thePauseGrows()
    {
        m_bed.server.setReply("GET", kUser, {500, "Internal error"});
        AccountReload& reload = startReload(kLong / 8, kLong);
        StoreVM::shared().setAccessToken(QStringLiteral("tok-1"));
        QTRY_COMPARE(asked(), 1);
        QList<int> pauses{reload.nextPauseMs()};
        for (qsizetype n = 2; n <= 6; ++n) {
            reload.reloadNow();
            QTRY_COMPARE(asked(), n);
            QTRY_COMPARE(reload.state(), AccountReload::State::unreachable);
            QTRY_VERIFY(reload.nextPauseMs() != pauses.last() || pauses.last() == kLong);
            pauses << reload.nextPauseMs();
        }
        QCOMPARE(pauses, (QList<int>{kLong / 8, kLong / 4, kLong / 2, kLong, kLong, kLong}));
    }

    // With pauses too long to wait for, only the user's or the network's reason asks again.
    void asksAtOnceWhenThereIsAReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("the profile is opened") << "profile";
        QTest::newRow("the network comes back") << "network";
    }
    void asksAtOnceWhenThereIsAReason()
    {
        QFETCH(QString, reason);
        m_bed.server.setReply("GET", kUser, {500, "Internal error"});
        AccountReload& reload = startReload(kLong, kLong);
        QVERIFY(m_network);
        StoreVM::shared().setAccessToken(QStringLiteral("tok-1"));
        QTRY_COMPARE(asked(), 1); // the sign-in's own request
        QTest::qWait(200);
        QCOMPARE(asked(), 1);

        m_bed.server.setReply("GET", kUser, {200, R"({"id":"u1","email":"a@b.example"})"});
        if (reason == "profile") {
            StoreVM::shared().setSelectedTab(Tab::profile);
        } else {
            m_network->setReachable(false);
            QTest::qWait(50);
            QCOMPARE(asked(), 1);
            m_network->setReachable(true);
        }
        QTRY_COMPARE(asked(), 2);
        QTRY_VERIFY(StoreVM::shared().user().has_value());
        QCOMPARE(reload.state(), AccountReload::State::ready);
    }

    // The service refusing the session signs out; a signed-out state asks for nothing.
    void aRefusedSessionEndsTheReloading()
    {
        m_bed.server.setReply("GET", kUser, {500, "Internal error"});
        AccountReload& reload = startReload(50, 50);
        StoreVM::shared().setAccessToken(QStringLiteral("tok-1"));
        QTRY_COMPARE_WITH_TIMEOUT(reload.state(), AccountReload::State::unreachable, 10000);
        m_bed.server.setReply("GET", kUser, {401, "{}"});
        QTRY_VERIFY_WITH_TIMEOUT(!StoreVM::shared().isSignedIn(), 10000);
        QCOMPARE(reload.state(), AccountReload::State::ready);
        const qsizetype total = asked();
        QTest::qWait(300);
        QCOMPARE(asked(), total);
        StoreVM::shared().setSelectedTab(Tab::profile);
        QTest::qWait(100);
        QCOMPARE(asked(), total);
    }
};

QTEST_GUILESS_MAIN(tst_AccountReload)
#include "tst_AccountReload.moc"
