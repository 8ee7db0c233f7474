#include "AppDelegate.h"

#include "api/AccountReload.h"
#include "api/ApiService.h"
#include "platform/Config.h"
#include "platform/ConsoleLog.h"
#include "platform/NotificationCenter.h"
#include "platform/analytics/GoogleAnalytics.h"
#include "shell/components/Assets.h"
#include "state/AnalyticsVM.h"
#include "state/StoreVM.h"
#include "vpn/VpnService.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

namespace {
const QString acceptVersion = QStringLiteral("1.1,1.2");
constexpr double connectTimeoutSeconds = 5.0;
constexpr double pingIntervalSeconds = 3.0;
}

QUrl AppDelegate::defaultChatUrl()
{
    return QUrl(Config::instance().chatWsUrl);
}

AppDelegate::AppDelegate(std::unique_ptr<StatusItem> statusItem, QQmlEngine* engine, const QUrl& chatUrl,
                         QObject* parent)
    : QObject(parent)
    , m_statusItem(std::move(statusItem))
    , m_popOver(engine)
    , m_stomp(chatUrl)
{
    m_popOver.setDelegate(this);

    // The icon of the day is picked after the initialisation has returned.
    QMetaObject::invokeMethod(this, &AppDelegate::updateAppIcon, Qt::QueuedConnection);
    // The start-up data: it returns at once and its replies land in StoreVM later.
    ApiService::shared().fetchData(true);
    // A session whose account did not load is asked for again until it does.
    AccountReload::shared().start();
    NotificationCenter::defaultCenter().observe(Notifications::stompRunner, this,
                                                [this](const Notification& n) { handleStompRunner(n); });
    m_stomp.setDelegate(this);
    m_stomp.enableAutoPing(pingIntervalSeconds);
    // Signed out, the channel stops at once, before the user record goes.
    connect(&StoreVM::shared(), &StoreVM::accessTokenChanged, this, [this] {
        if (!StoreVM::shared().isSignedIn())
            stopChatChannel();
    });
}

AppDelegate::~AppDelegate()
{
    m_popOver.setDelegate(nullptr);
    m_stomp.setDelegate(nullptr);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The stored token may still be on its way from the keyring: the channel waits for it.
    StoreVM& store = StoreVM::shared();
    const auto connectIfSignedIn = [this] {
        const StoreVM& now = StoreVM::shared();
        if (now.user() && now.isSignedIn() && m_stomp.status() != StompConnectionStatus::fullyConnected)
            QMetaObject::invokeMethod(this, &AppDelegate::connectStomp, Qt::QueuedConnection);
    };
    if (store.isRestoringAccessToken())
        connect(&store, &StoreVM::accessTokenRestored, this, connectIfSignedIn, Qt::SingleShotConnection);
    else
        connectIfSignedIn();
    AnalyticsVM::shared().logEvent(QStringLiteral("session_start"));
    GoogleAnalytics::shared().configure();
    // There is no first window to close: the interface lives in the popover alone.
    setupStatusBar();
}

void AppDelegate::setupStatusBar()
{
    const bool tray = m_statusItem && m_statusItem->isAvailable();
    m_popOver.setContent(tray ? Popover::Mode::popup : Popover::Mode::window);
    m_statusBarReady = true;
    connect(&m_popOver, &Popover::quitRequested, this, &AppDelegate::quit);

    if (!tray) {
        // No tray to come back through: closing the window ends the program, and a later
        // launch starts it again.
        connect(&m_popOver, &Popover::windowClosedByUser, qApp, &QCoreApplication::quit);
        m_popOver.show();
        return;
    }
    m_statusItem->setActive(false);
    m_trayMenu = std::make_unique<TrayMenu>();
    connect(m_trayMenu.get(), &TrayMenu::windowRequested, this, [this](bool open) {
        if (open)
            openPopover();
        else
            m_popOver.performClose();
    });
    connect(m_trayMenu.get(), &TrayMenu::connectionToggleRequested, this, &AppDelegate::toggleConnection);
    connect(m_trayMenu.get(), &TrayMenu::quitRequested, this, &AppDelegate::quit);
    connect(&m_popOver, &Popover::shownChanged, m_trayMenu.get(), &TrayMenu::setWindowShown);
    m_statusItem->setContextMenu(m_trayMenu.get());
    m_statusItem->show();
    connect(m_statusItem.get(), &StatusItem::clicked, this, &AppDelegate::togglePopover);
    QTimer::singleShot(openDelayMs, this, &AppDelegate::openPopover);
}

void AppDelegate::setTrayIcon(bool active)
{
    if (!m_statusItem || m_popOver.mode() != Popover::Mode::popup)
        return;
    m_statusItem->setActive(active);
}

void AppDelegate::openPopover()
{
    setTrayIcon(true);
    m_popOver.show(m_statusItem ? m_statusItem->geometry() : QRect());
}

void AppDelegate::togglePopover()
{
    if (m_popOver.isShown()) {
        m_popOver.performClose();
        return;
    }
    // The click on the icon already closed the popup by taking its activation away.
    if (m_popOver.closedByOutsideClickWithin(400))
        return;
    openPopover();
}

void AppDelegate::raise()
{
    if (!m_statusBarReady)
        return;
    if (m_popOver.mode() == Popover::Mode::popup)
        openPopover();
    else
        m_popOver.show();
}

void AppDelegate::quit()
{
    Q_EMIT quitRequested();
}

void AppDelegate::toggleConnection()
{
    const auto up = [] {
        const int status = StoreVM::shared().status();
        return status == StoreVM::Connecting || status == StoreVM::Connected;
    };
    const bool stopping = up();
    VpnService::shared().connect();
    // A start that did not begin asked something of the user on screen.
    if (!stopping && !up())
        raise();
}

bool AppDelegate::popoverShouldClose(Popover*)
{
    setTrayIcon(false);
    return true;
}

QString AppDelegate::appIconName(const QDate& today)
{
    const bool turnOfTheYear = (today.month() == 12 && today.day() == 31) || (today.month() == 1 && today.day() <= 3);
    return turnOfTheYear ? QStringLiteral("AppIcon-2") : QStringLiteral("AppIcon");
}

void AppDelegate::updateAppIcon()
{
    const QString path = Assets::imagePath(appIconName(QDate::currentDate()));
    QGuiApplication::setWindowIcon(path.isEmpty() ? QIcon() : QIcon(path));
}

void AppDelegate::handleStompRunner(const Notification& notification)
{
    const QVariant action = notification.userInfo.value(QStringLiteral("action"));
    if (action.typeId() != QMetaType::QString)
        return;
    const QString text = action.toString();
    const bool sessionUp = m_stomp.status() == StompConnectionStatus::fullyConnected;
    if (text == QLatin1String("run")) {
        // Without a token there is nobody to listen for.
        if (!StoreVM::shared().isSignedIn())
            return;
        if (!sessionUp) {
            QMetaObject::invokeMethod(this, &AppDelegate::connectStomp, Qt::QueuedConnection);
            return;
        }
        // A session that came up while nobody was signed in had its reconnection ended.
        m_stomp.setAutoReconnect(true);
        QMetaObject::invokeMethod(this, &AppDelegate::followSignedInUser, Qt::QueuedConnection);
    } else if (text == QLatin1String("stop")) {
        stopChatChannel();
    }
}

void AppDelegate::stopChatChannel()
{
    if (m_stomp.status() == StompConnectionStatus::fullyConnected)
        QMetaObject::invokeMethod(this, &AppDelegate::disconnectStomp, Qt::QueuedConnection);
    else
        m_stomp.setAutoReconnect(false);
}

void AppDelegate::connectStomp()
{
    // While signed in the channel comes back by itself after every end it did not ask for.
    m_stomp.connect(acceptVersion, true, connectTimeoutSeconds);
}

void AppDelegate::disconnectStomp()
{
    m_stomp.disconnect(true);
}
