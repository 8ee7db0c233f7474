#include "FakeStatusItem.h"
#include "support/FakeStompBroker.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shell/AppDelegate.h"
#include "shell/ShellEvents.h"
#include "shell/SingleInstance.h"
#include "screens/DataUsageVM.h"
#include "shell/navigation/BottomSheetVM.h"
#include "shell/navigation/StackNavigationVM.h"
#include "state/AccessTokenStore.h"
#include "state/AnalyticsVM.h"
#include "state/Localization.h"
#include "state/LoaderVM.h"
#include "state/StoreVM.h"
#include "state/Toast.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWindow>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The tray shell: the popup opens by itself 2 s after launch, the tray icon toggles it, a
// click elsewhere closes it, and without a tray the interface is a normal window.
class tst_AppDelegate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QQmlEngine> m_engine;

    struct Launch {
        FakeStatusItem* tray;
        std::unique_ptr<AppDelegate> delegate;
    };

    Launch launch(bool trayAvailable)
    {
        auto tray = std::make_unique<FakeStatusItem>(trayAvailable);
        FakeStatusItem* fake = tray.get();
        auto delegate = std::make_unique<AppDelegate>(std::move(tray), m_engine.get());
        delegate->applicationDidFinishLaunching();
        return {fake, std::move(delegate)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
    }

    void init()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanup()
    {
        m_engine.reset();
    }

    void popupOpensTwoSecondsAfterLaunch()
    {
        auto [tray, delegate] = launch(true);
        Popover& popover = delegate->popOver();
        QCOMPARE(popover.mode(), Popover::Mode::popup);
        QVERIFY(tray->shown);
        QVERIFY(!tray->isActive());
        QVERIFY(!popover.isShown());
        // The interface is built at launch, before it is shown.
        QVERIFY(popover.rootItem());
        QCOMPARE(popover.view()->size(), QSize(370, 800));
        QVERIFY(popover.view()->flags() & Qt::FramelessWindowHint);

        QTest::qWait(1500);
        QVERIFY(!popover.isShown());
        QTRY_VERIFY_WITH_TIMEOUT(popover.isShown(), 5000);
        QVERIFY(tray->isActive());
    }

    void trayClickToggles()
    {
        auto [tray, delegate] = launch(true);
        Popover& popover = delegate->popOver();
        QTRY_VERIFY_WITH_TIMEOUT(popover.isShown(), 5000);

        tray->click();
        QVERIFY(!popover.isShown());
        QVERIFY(!tray->isActive());

        tray->click();
        QVERIFY(popover.isShown());
        QVERIFY(tray->isActive());
    }

    void clickOutsideCloses()
    {
        auto [tray, delegate] = launch(true);
        Popover& popover = delegate->popOver();
        delegate->openPopover();
        QVERIFY(QTest::qWaitForWindowActive(popover.view()));

        // Another window takes the activation, as a click outside the popup does.
        QWindow elsewhere;
        elsewhere.resize(50, 50);
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!popover.isShown(), 5000);
        QVERIFY(!tray->isActive());

        // The click that took the activation away was on the tray icon: it stays closed.
        tray->click();
        QVERIFY(!popover.isShown());
    }

    void noTrayShowsANormalWindow()
    {
        auto [tray, delegate] = launch(false);
        Popover& popover = delegate->popOver();
        QCOMPARE(popover.mode(), Popover::Mode::window);
        QVERIFY(popover.isShown());
        QVERIFY(!tray->shown);
        QVERIFY(!(popover.view()->flags() & Qt::FramelessWindowHint));
        QCOMPARE(popover.view()->size(), QSize(370, 800));
        QCOMPARE(tray->imageChanges, 0);

        popover.view()->hide();
        delegate->raise(); // a second launch
        QVERIFY(popover.isShown());
    }

    // The tray menu: its first item opens the window (some trays open the menu on any
    // click) and closes it while shown; Quit asks the program to end.
    void trayMenuWindowAndQuit()
    {
        auto [tray, delegate] = launch(true);
        TrayMenu* menu = delegate->trayMenu();
        QVERIFY(menu);
        QCOMPARE(tray->menu, menu);
        QCOMPARE(menu->actions().first(), menu->windowAction());
        QCOMPARE(menu->windowAction()->text(), localized("tray.open"));

        menu->windowAction()->trigger();
        QVERIFY(delegate->popOver().isShown());
        QVERIFY(tray->isActive());
        QCOMPARE(menu->windowAction()->text(), localized("tray.close"));
        menu->windowAction()->trigger();
        QVERIFY(!delegate->popOver().isShown());
        QVERIFY(!tray->isActive());
        QCOMPARE(menu->windowAction()->text(), localized("tray.open"));

        QSignalSpy quit(delegate.get(), &AppDelegate::quitRequested);
        menu->quitAction()->trigger();
        QCOMPARE(quit.count(), 1);
    }

    // The connection item follows the status: a tunnel that is up can always be stopped,
    // also under the required-update screen; none is started while an update is required or
    // while the tunnel goes down.
    void trayMenuConnection_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("updateRequired");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("disconnected") << int(StoreVM::Disconnected) << false << "tray.connect" << true;
        QTest::newRow("connecting") << int(StoreVM::Connecting) << false << "tray.disconnect" << true;
        QTest::newRow("connected") << int(StoreVM::Connected) << false << "tray.disconnect" << true;
        QTest::newRow("disconnecting") << int(StoreVM::Disconnecting) << false << "tray.connect" << false;
        QTest::newRow("connected, update required") << int(StoreVM::Connected) << true << "tray.disconnect" << true;
        QTest::newRow("disconnected, update required") << int(StoreVM::Disconnected) << true << "tray.connect" << false;
    }
    void trayMenuConnection()
    {
        QFETCH(int, status);
        QFETCH(bool, updateRequired);
        QFETCH(QString, key);
        QFETCH(bool, enabled);
        auto [tray, delegate] = launch(true);
        TrayAction* action = delegate->trayMenu()->connectionAction();
        QCOMPARE(action->text(), localized("tray.connect"));
        StoreVM& store = StoreVM::shared();
        store.setStatus(status);
        if (updateRequired)
            store.setAppUpdate(std::make_shared<AppUpdateDTO>());
        QCOMPARE(action->text(), localized(key));
        QCOMPARE(action->isEnabled(), enabled);
        store.setAppUpdate(nullptr);
        store.setStatus(StoreVM::Disconnected);
        QCOMPARE(action->text(), localized("tray.connect"));
        QVERIFY(action->isEnabled());
    }

    // Connecting from the tray while signed out: the power button's way (the profile tab),
    // and the window opens to show it.
    void trayConnectSignedOutOpensTheProfile()
    {
        auto [tray, delegate] = launch(true);
        StoreVM::shared().setSelectedTab(Tab::home);
        delegate->trayMenu()->connectionAction()->trigger();
        QCOMPARE(StoreVM::shared().selectedTab(), Tab::profile);
        QVERIFY(delegate->popOver().isShown());
        StoreVM::shared().setSelectedTab(Tab::home);
    }

    // Connecting from the tray with no server chosen brings the server list into view from
    // any tab: the home tab is selected and one list lies over it, whichever tab was shown.
    void trayConnectWithoutAServerShowsTheList_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("from the home tab") << int(Tab::home);
        QTest::newRow("from the chat tab") << int(Tab::assistant);
        QTest::newRow("from the profile tab") << int(Tab::profile);
    }
    void trayConnectWithoutAServerShowsTheList()
    {
        QFETCH(int, tab);
        StoreVM& store = StoreVM::shared();
        UserDTO user;
        user.email = QStringLiteral("user@example.com");
        store.setAccessToken(QStringLiteral("token"));
        store.setUser(user);
        store.setIsOptimal(false);
        store.setSelectedServer(nullptr);
        store.setSelectedTab(Tab(tab));
        const auto restore = qScopeGuard([&store] {
            StackNavigationVM::shared().clear();
            store.setSelectedTab(Tab::home);
            store.setUser(std::nullopt);
            store.setAccessToken(QString());
        });
        auto [tray, delegate] = launch(true);
        delegate->openPopover();
        QQuickItem* root = delegate->popOver().rootItem();
        // The tab's screen is up when the tray is used.
        const auto tabScreenLoaded = [root] {
            const QQuickItem* loader = root->findChild<QQuickItem*>(QStringLiteral("tabScreen"));
            return loader && loader->property("item").value<QObject*>();
        };
        QTRY_VERIFY_WITH_TIMEOUT(tabScreenLoaded(), 10000);
        delegate->popOver().performClose();

        delegate->trayMenu()->connectionAction()->trigger();
        QCOMPARE(store.selectedTab(), Tab::home);
        QCOMPARE(StackNavigationVM::shared().count(), 1);
        QVERIFY(delegate->popOver().isShown());
        // The list's top bar, in the visual tree (a pushed screen is a delegate, not a QObject
        // child of the root).
        const std::function<const QQuickItem*(const QQuickItem*)> topBar = [&topBar](const QQuickItem* item) {
            if (item->objectName() == QLatin1String("topBar"))
                return item;
            for (const QQuickItem* child : item->childItems()) {
                if (const QQuickItem* found = topBar(child))
                    return found;
            }
            return static_cast<const QQuickItem*>(nullptr);
        };
        const auto listShown = [&] {
            const QQuickItem* bar = topBar(root);
            return bar && bar->isVisible();
        };
        QTRY_VERIFY_WITH_TIMEOUT(listShown(), 10000);
        QCOMPARE(StackNavigationVM::shared().count(), 1);
    }

    // In window mode the desktop's Quit keys end the program.
    void ctrlQQuitsTheWindow()
    {
        auto [tray, delegate] = launch(false);
        QVERIFY(!delegate->trayMenu());
        QQuickView* view = delegate->popOver().view();
        QVERIFY(QTest::qWaitForWindowActive(view));
        QSignalSpy quit(delegate.get(), &AppDelegate::quitRequested);
        QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quit.count(), 1);
    }

    // The chat channel at launch: connected and subscribed for a signed-in user (a user record
    // and a token), left alone otherwise.
    void chatChannelAtLaunch_data()
    {
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("token");
        QTest::newRow("signed in") << true << true;
        QTest::newRow("signed out") << false << false;
        QTest::newRow("a remembered record without a token") << true << false;
    }
    void chatChannelAtLaunch()
    {
        QFETCH(bool, record);
        QFETCH(bool, token);
        FakeStompBroker broker;
        QVERIFY(broker.listen());
        UserDTO user;
        user.id = QStringLiteral("USER-1");
        StoreVM::shared().setAccessToken(token ? QStringLiteral("token") : QString());
        StoreVM::shared().setUser(record ? std::optional<UserDTO>(user) : std::nullopt);
        const auto signOut = qScopeGuard([] {
            StoreVM::shared().setAccessToken(QString());
            StoreVM::shared().setUser(std::nullopt);
        });

        AppDelegate delegate(std::make_unique<FakeStatusItem>(true), m_engine.get(), broker.url());
        delegate.applicationDidFinishLaunching();
        if (!record || !token) {
            QTest::qWait(300);
            QCOMPARE(broker.connectionCount(), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(broker.commands(), (QStringList{QStringLiteral("CONNECT"), QStringLiteral("SUBSCRIBE")}), 5000);
        QCOMPARE(broker.frames().first().headers.value(QStringLiteral("accept-version")), QStringLiteral("1.1,1.2"));
        QCOMPARE(broker.frames().at(1).headers.value(QStringLiteral("destination")),
                 QStringLiteral("/topic/assistant-chat/new-message/user-1"));
        QTRY_VERIFY_WITH_TIMEOUT(delegate.stomp().status() == StompConnectionStatus::fullyConnected, 5000);
        QVERIFY(delegate.stomp().autoReconnect()); // signed in, it comes back by itself
        QVERIFY(delegate.stomp().autoPingEnabled());
    }

    void stompRunnerTurnsTheChannel()
    {
        FakeStompBroker broker;
        QVERIFY(broker.listen());
        StoreVM::shared().setUser(std::nullopt);
        AppDelegate delegate(std::make_unique<FakeStatusItem>(true), m_engine.get(), broker.url());
        delegate.applicationDidFinishLaunching();
        const auto post = [](const QVariantMap& userInfo) {
            NotificationCenter::defaultCenter().post(Notifications::stompRunner, userInfo);
        };

        // Without a token there is nobody to listen for.
        post({{QStringLiteral("action"), QStringLiteral("run")}});
        QTest::qWait(300);
        QCOMPARE(broker.connectionCount(), 0);

        StoreVM::shared().setAccessToken(QStringLiteral("token"));
        const auto signOut = qScopeGuard([] { StoreVM::shared().setAccessToken(QString()); });
        post({{QStringLiteral("action"), QStringLiteral("run")}});
        QCOMPARE(delegate.stomp().status(), StompConnectionStatus::socketDisconnected); // queued
        QTRY_VERIFY_WITH_TIMEOUT(delegate.stomp().status() == StompConnectionStatus::fullyConnected, 5000);

        // A session that is up is left as it is; unknown actions change nothing.
        post({{QStringLiteral("action"), QStringLiteral("run")}});
        post({{QStringLiteral("action"), 5}});
        post({{QStringLiteral("action"), QStringLiteral("pause")}});
        post({});
        QTest::qWait(300);
        QCOMPARE(broker.connectionCount(), 1);
        QCOMPARE(delegate.stomp().status(), StompConnectionStatus::fullyConnected);

        post({{QStringLiteral("action"), QStringLiteral("stop")}});
        QTRY_VERIFY_WITH_TIMEOUT(delegate.stomp().status() == StompConnectionStatus::socketDisconnected, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!broker.hasClient(), 5000);
        QVERIFY(!broker.commands().contains(QStringLiteral("DISCONNECT"))); // dropped at once
    }

    void secondLaunchRaises()
    {
        const QString path = m_dir.filePath(QStringLiteral("raise.instance"));
        SingleInstance first(path);
        QVERIFY(first.claim());
        QVERIFY(first.isListening());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(path);
        QVERIFY(!second.claim());
        QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 5000);
    }

    // Whatever another program left at the path does not keep this one from listening.
    void staleFileIsReplaced_data()
    {
        QTest::addColumn<bool>("plainFile");
        QTest::newRow("plain file") << true;
        QTest::newRow("socket of a program that ended") << false;
    }
    void staleFileIsReplaced()
    {
        QFETCH(bool, plainFile);
        const QString path = m_dir.filePath(QStringLiteral("stale.instance"));
        if (plainFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            // A program that crashed leaves its bound socket file with nobody listening.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        QVERIFY(QFileInfo::exists(path));
        SingleInstance instance(path);
        QVERIFY(instance.claim());
        QVERIFY(instance.isListening());
        SingleInstance second(path);
        QVERIFY(!second.claim());
    }

    // A peer that connects and says nothing is dropped after a second; no more than maxPeers
    // are held at once; the raise still gets through afterwards.
    void silentPeersAreDropped()
    {
        const QString path = m_dir.filePath(QStringLiteral("silent.instance"));
        SingleInstance instance(path);
        QVERIFY(instance.claim());
        QSignalSpy raised(&instance, &SingleInstance::raiseRequested);
        std::vector<std::unique_ptr<QLocalSocket>> silent;
        for (int i = 0; i < SingleInstance::maxPeers + 2; ++i) {
            silent.push_back(std::make_unique<QLocalSocket>());
            silent.back()->connectToServer(path);
            QVERIFY(silent.back()->waitForConnected(2000));
        }
        // The ones over the cap are ended at once, the others after the timeout.
        for (auto& socket : silent)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QLocalSocket::UnconnectedState, 5000);
        QLocalSocket garbage;
        garbage.connectToServer(path);
        QVERIFY(garbage.waitForConnected(2000));
        garbage.write("rais e and more\n");
        QTRY_COMPARE_WITH_TIMEOUT(garbage.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(raised.count(), 0);

        SingleInstance second(path);
        QVERIFY(!second.claim());
        QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 5000);
    }

    // The socket's folder is private to the user: $XDG_RUNTIME_DIR when it is, else a 0700
    // folder of ours; a folder that others may enter is never used.
    void socketFolderIsPrivate()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        QTemporaryDir runtime; // 0700
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(QFileInfo(SingleInstance::defaultPath()).absolutePath(), runtime.path());

        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                          | QFileDevice::ExeOther));
        QVERIFY(!SingleInstance::isPrivateFolder(runtime.path(), false));
        const QString fallback = SingleInstance::defaultPath();
        QVERIFY(!fallback.isEmpty());
        QVERIFY(!fallback.startsWith(runtime.path()));
        QVERIFY(SingleInstance::isPrivateFolder(QFileInfo(fallback).absolutePath(), false));
        qputenv("XDG_RUNTIME_DIR", saved);

        // A link to a private folder is not the folder.
        const QString link = m_dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(QFileInfo(fallback).absolutePath(), link));
        QVERIFY(!SingleInstance::isPrivateFolder(link, false));
    }

    // QML reaches the very instances C++ writes to: a loader shown from C++ must show in the
    // interface, a toast posted from C++ must reach the presenter.
    void qmlSingletonsAreTheSharedInstances_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QObject*>("shared");
        QTest::newRow("StoreVM") << "StoreVM" << static_cast<QObject*>(&StoreVM::shared());
        QTest::newRow("LoaderVM") << "LoaderVM" << static_cast<QObject*>(&LoaderVM::shared());
        QTest::newRow("Toast") << "Toast" << static_cast<QObject*>(&Toast::shared());
        QTest::newRow("AnalyticsVM") << "AnalyticsVM" << static_cast<QObject*>(&AnalyticsVM::shared());
        QTest::newRow("DataUsageVM") << "DataUsageVM" << static_cast<QObject*>(&DataUsageVM::shared());
        QTest::newRow("StackNavigationVM") << "StackNavigationVM" << static_cast<QObject*>(&StackNavigationVM::shared());
        QTest::newRow("BottomSheetVM") << "BottomSheetVM" << static_cast<QObject*>(&BottomSheetVM::shared());
        QTest::newRow("ShellEvents") << "ShellEvents" << static_cast<QObject*>(&ShellEvents::shared());
    }
    void qmlSingletonsAreTheSharedInstances()
    {
        QFETCH(QString, name);
        QFETCH(QObject*, shared);
        QQmlComponent component(m_engine.get());
        component.setData(QStringLiteral("import QtQml\nimport Korvalent\nQtObject { property QtObject instance: %1 }")
                              .arg(name).toUtf8(), QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("instance").value<QObject*>(), shared);
    }

    void updateAppReachesTheRootView()
    {
        QSignalSpy updates(&ShellEvents::shared(), &ShellEvents::updateApp);
        NotificationCenter::defaultCenter().post(Notifications::updateApp);
        QCOMPARE(updates.count(), 1);
    }
};

QTEST_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
