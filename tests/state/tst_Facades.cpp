/*
 * Tests the process-wide facades through their shared instances. init runs before each test and
 * gives it an empty defaults file, an in-memory secret store and freshly reset token and user
 * stores, so no user or setting carries over from an earlier test. The loader tests call
 * setLoading and watch show across event-loop turns: a true takes effect on a later turn, and a
 * false takes effect only after a delay. The toast test checks that a call from a worker thread
 * reaches its receiver on the main thread. The analytics tests spy on the sender's eventLogged
 * signal and compare the name and the parameter map that arrive there.
 */
#include "platform/UserDefaults.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "platform/secrets/SecretStore.h"
#include "state/AccessTokenStore.h"
#include "state/AnalyticsVM.h"
#include "state/LoaderVM.h"
#include "state/StoreVM.h"
#include "state/Toast.h"
#include "state/Tools.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The loader's timing rules, the toast's hop to the main thread and the analytics facade's
// common parameters, as the analytics sender receives them.
class tst_Facades : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The loader brought to "shown" by a first true.
    static void showLoader(LoaderVM& loader)
    {
        // QTRY_VERIFY keeps running the event loop until the queued write of true has landed.
        loader.setLoading(true);
        QTRY_VERIFY(loader.show());
    }

private Q_SLOTS:
    void init()
    {
        // Removing the file before pointing the defaults at it makes every test start with no
        // stored values.
        QFile::remove(m_dir.filePath("defaults.json"));
        UserDefaults::standard().setFilePath(m_dir.filePath("defaults.json"));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
        StoreVM::resetSharedForTests();
    }

    // --- LoaderVM ---

    void loaderShowsNextTurnAndHidesLater()
    {
        // The factory returns the shared instance and not a new object; the tests below use their
        // own LoaderVM so the shared one is never touched.
        QCOMPARE(&LoaderVM::shared(), LoaderVM::create(nullptr, nullptr));
        LoaderVM loader;
        QVERIFY(!loader.show());
        loader.setLoading(true);
        QVERIFY2(!loader.show(), "the write of true is queued, not immediate");
        QTRY_VERIFY(loader.show());

        loader.setLoading(false);
        // A single event-loop turn lets every queued write run; show stays true because the hide
        // waits for hideDelayMs, and the 5000 ms of QTRY_VERIFY_WITH_TIMEOUT leave room for that
        // delay.
        QCoreApplication::processEvents();
        QVERIFY2(loader.show(), "hiding waits for the delay");
        QTRY_VERIFY_WITH_TIMEOUT(!loader.show(), 5000);
    }

    void loaderTrueTwiceShowsOnce()
    {
        LoaderVM loader;
        loader.setLoading(true);
        loader.setLoading(true); // still sees false: queues a second write of true
        QTRY_VERIFY(loader.show());
        loader.setLoading(false);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.show(), 5000);
        // One more turn after hiding: a second write of true still in the queue would show the
        // loader again here.
        QCoreApplication::processEvents();
        QVERIFY2(!loader.show(), "no write of true was left queued");
    }

    // The false call still sees false and does nothing: the indicator stays until the next
    // false.
    void loaderTrueThenFalseInOneTurnStaysShown()
    {
        LoaderVM loader;
        loader.setLoading(true);
        loader.setLoading(false);
        QTRY_VERIFY(loader.show());
        QSignalSpy changed(&loader, &LoaderVM::showChanged);
        // Waiting the whole hide delay plus a 600 ms margin with no showChanged shows that no hide
        // was scheduled.
        QVERIFY(!changed.wait(LoaderVM::hideDelayMs + 600));
        QVERIFY(loader.show());

        // Only this second false starts the delayed hide.
        loader.setLoading(false);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.show(), 5000);
    }

    // The true call sees the indicator still shown and does nothing: the queued false hides it.
    void loaderFalseThenTrueWithinDelayHides()
    {
        LoaderVM loader;
        showLoader(loader);
        loader.setLoading(false);
        loader.setLoading(true);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.show(), 5000);
        // A further turn confirms that the ignored true left nothing behind that shows the loader
        // again.
        QCoreApplication::processEvents();
        QVERIFY(!loader.show());
    }

    // --- Toast ---

    void toastReachesThePresenterOnTheMainThread()
    {
        QCOMPARE(&Toast::shared(), Toast::create(nullptr, nullptr));
        QStringList shown;
        QList<QThread*> threads;
        QObject presenter;
        // With a DirectConnection the lambda runs on whatever thread emits message, so recording
        // currentThread shows the thread the emission came from.
        connect(&Toast::shared(), &Toast::message, &presenter, [&](const QString& text) {
            shown << text;
            threads << QThread::currentThread();
        }, Qt::DirectConnection);

        Toast::shared().show(QStringLiteral("from the main thread"));
        // Called on the main thread, the emission happens at once, and shown is filled without
        // running the event loop.
        QCOMPARE(shown, QStringList({"from the main thread"}));

        // A completion handler of the system calls from a thread of its own.
        std::unique_ptr<QThread> worker(QThread::create([] { Toast::shared().show(QStringLiteral("from a worker")); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        // QTRY_COMPARE runs the main thread's event loop, and the call from the worker is
        // delivered there.
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1), QStringLiteral("from a worker"));
        // Both entries are the main thread, so show moves emissions made on other threads onto the
        // main thread.
        QCOMPARE(threads, QList<QThread*>({QThread::currentThread(), QThread::currentThread()}));
    }

    // --- AnalyticsVM ---

    void analyticsAddsDeviceAndHashIds_data()
    {
        QTest::addColumn<std::optional<UserDTO>>("user");
        QTest::addColumn<QString>("hashid");
        // A missing user and a user with no id both give "unregistered"; a user with an id gives
        // that id.
        QTest::newRow("nobody signed in") << std::optional<UserDTO>() << "unregistered";
        QTest::newRow("user without id") << std::optional(UserDTO{.email = "a@b.c"}) << "unregistered";
        QTest::newRow("signed-in user") << std::optional(UserDTO{.id = "user-42"}) << "user-42";
    }
    void analyticsAddsDeviceAndHashIds()
    {
        QFETCH(std::optional<UserDTO>, user);
        QFETCH(QString, hashid);
        StoreVM::shared().setUser(user);
        // The spy is made after setUser, so it counts only the two events below.
        QSignalSpy logged(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged);

        AnalyticsVM::shared().logEvent(QStringLiteral("start_vpn"),
                                       {{"vpn_country", "Germany"}, {"selected_protocol", "StillPass"}});
        AnalyticsVM::shared().logEvent(QStringLiteral("click_server"));

        QCOMPARE(logged.size(), 2);
        QCOMPARE(logged.at(0).at(0).toString(), QStringLiteral("start_vpn"));
        // The caller's two parameters arrive unchanged, with deviceid and hashid added to them.
        QCOMPARE(logged.at(0).at(1), QVariant(QVariantMap{{"vpn_country", "Germany"},
                                                          {"selected_protocol", "StillPass"},
                                                          {"deviceid", Tools::deviceId()},
                                                          {"hashid", hashid}}));
        // An event logged without parameters still gets a map holding just the two ids.
        QCOMPARE(logged.at(1).at(1), QVariant(QVariantMap{{"deviceid", Tools::deviceId()}, {"hashid", hashid}}));
    }

    // The user is read at each event: an event logged before the new account's record
    // arrives carries the previous user's id.
    void analyticsReadsTheUserAtEachEvent()
    {
        QSignalSpy logged(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged);
        StoreVM::shared().setUser(UserDTO{.id = "previous"});
        AnalyticsVM::shared().logEvent(QStringLiteral("registrationfinish"), {{"type", "email"}});
        StoreVM::shared().setUser(UserDTO{.id = "next"});
        AnalyticsVM::shared().logEvent(QStringLiteral("log_out"));
        StoreVM::shared().setUser(std::nullopt);
        AnalyticsVM::shared().logEvent(QStringLiteral("session_start"));

        QCOMPARE(logged.size(), 3);
        QStringList hashids;
        for (const auto& event : logged)
            hashids << event.at(1).toMap().value("hashid").toString();
        // Each hashid matches the user set at the moment of its call, and it falls back to
        // "unregistered" once the user is cleared.
        QCOMPARE(hashids, QStringList({"previous", "next", "unregistered"}));
    }

    void registrationStartCarriesNoParameters()
    {
        StoreVM::shared().setUser(UserDTO{.id = "user-42"});
        QSignalSpy logged(&GoogleAnalytics::shared(), &GoogleAnalytics::eventLogged);
        AnalyticsVM::shared().logRegistrationStart();
        AnalyticsVM::shared().logEvent(QStringLiteral("registrationstart"), {{"type", "google"}});
        QCOMPARE(logged.size(), 2);
        for (const auto& event : logged) {
            QCOMPARE(event.at(0).toString(), QStringLiteral("registrationstart"));
            // Both calls carry no parameter map at all: for this event name the caller's
            // parameters are dropped and the two ids are not added.
            QVERIFY2(!event.at(1).isValid(), "no parameter dictionary at all");
        }
    }
};

QTEST_GUILESS_MAIN(tst_Facades)
#include "tst_Facades.moc"
