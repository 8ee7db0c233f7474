#include "platform/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shell/AppDelegate.h"
#include "shell/SystemTrayStatusItem.h"
#include "platform/netext/SimulatedTunnelBackend.h"
#include "state/AccessTokenStore.h"
#include "state/Localization.h"
#include "state/StoreVM.h"

#include <QCursor>
#include <QQuickView>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QImage>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
}

// Counts the arrivals of a D-Bus signal.
class SignalCounter : public QObject
{
    Q_OBJECT
public:
    int hits = 0;
public Q_SLOTS:
    void hit() { ++hits; }
};

// The panel's side of the tray: a stand-in org.kde.StatusNotifierWatcher on a bus connection
// of its own, which records the items that register and calls them as a host does.
class StandInPanel : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered CONSTANT)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion CONSTANT)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items CONSTANT)
public:
    explicit StandInPanel(const QString& name)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
    }
    ~StandInPanel() override
    {
        stop();
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool start()
    {
        return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && m_bus.registerService(SystemTrayStatusItem::watcherService);
    }
    void stop()
    {
        m_bus.unregisterService(SystemTrayStatusItem::watcherService);
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registrations; }
    QDBusConnection& bus() { return m_bus; }

    // A call to the item, waited for with the event loop running (the item answers from the
    // same thread).
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus.asyncCall(message, 5000);
        QDBusPendingCallWatcher watcher(pending);
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        if (!pending.isFinished())
            finished.wait(10000);
        return pending.reply();
    }
    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first().value<QDBusVariant>().variant();
    }

    QStringList registrations;
    QStringList senders;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service)
    {
        registrations.append(service);
        senders.append(message().service());
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QDBusConnection m_bus;
};

// The tray as the panel sees it: the item registers with the watcher (again after a panel
// restart), offers its icon, and its dbusmenu drives the program.
class tst_StatusNotifierItem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static DBusMenuLayout layout(StandInPanel& panel, const QString& service, uint* revision = nullptr)
    {
        const QDBusMessage reply = panel.call(service, SystemTrayStatusItem::menuPath, menuInterface,
                                              QStringLiteral("GetLayout"), {0, -1, QStringList()});
        DBusMenuLayout root;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return root;
        if (revision)
            *revision = reply.arguments().at(0).toUInt();
        reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    }
    static QDBusMessage clickItem(StandInPanel& panel, const QString& service, int id)
    {
        return panel.call(service, SystemTrayStatusItem::menuPath, menuInterface, QStringLiteral("Event"),
                          {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (the test runs under dbus-run-session)");
        registerStatusNotifierTypes();
        UserDefaults::standard().setFilePath(m_dir.filePath(QStringLiteral("defaults.json")));
        SecretStore::setShared(std::make_unique<InMemorySecretStore>());
        AccessTokenStore::resetForTests();
    }

    // No watcher, no tray; an item shown before the panel starts registers when it does, and
    // again with the panel that replaces it.
    void registersWhenAPanelAppears()
    {
        SystemTrayStatusItem item;
        QVERIFY(!item.isAvailable());
        item.show();
        QVERIFY(!item.serviceName().isEmpty());

        auto first = std::make_unique<StandInPanel>(QStringLiteral("first panel"));
        QVERIFY(first->start());
        QVERIFY(item.isAvailable());
        QTRY_COMPARE(first->registrations, QStringList{item.serviceName()});
        QCOMPARE(first->senders, QStringList{QDBusConnection::sessionBus().baseService()});
        // The name the item gave is its own.
        QCOMPARE(first->bus().interface()->serviceOwner(item.serviceName()).value(),
                 QDBusConnection::sessionBus().baseService());

        first.reset();
        QTRY_VERIFY(!item.isAvailable());
        StandInPanel second(QStringLiteral("second panel"));
        QVERIFY(second.start());
        QTRY_COMPARE(second.registrations, QStringList{item.serviceName()});
    }

    // The panel's calls carry the point that was clicked: the popup opens beside it, on the
    // screen that holds it (a 1920 x 1080 monitor, a 1366 x 768 laptop screen to its right),
    // wherever the cursor is. A call without a point, (0, 0), leaves the last one in place.
    void popupOpensBesideTheClick()
    {
        StandInPanel panel(QStringLiteral("panel"));
        QVERIFY(panel.start());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppDelegate delegate(StatusItem::createSystemTray(), &engine);
        delegate.applicationDidFinishLaunching();
        QTRY_COMPARE(panel.registrations.size(), 1);
        const QString service = panel.registrations.first();
        QQuickView* view = delegate.popOver().view();
        // The popup that opens by itself after the launch is out of the way first.
        QTRY_VERIFY_WITH_TIMEOUT(delegate.popOver().isShown(), 10000);
        delegate.popOver().performClose();
        QCursor::setPos(QPoint(5, 5));
        const auto call = [&](const char* method, int x, int y) {
            return panel.call(service, SystemTrayStatusItem::itemPath, itemInterface, QString::fromLatin1(method), {x, y});
        };

        // Near the right end of a top panel on the monitor: under the point.
        QCOMPARE(call("Activate", 1900, 10).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(delegate.popOver().isShown());
        QCOMPARE(view->geometry(), QRect(1550, 11, 370, 800));
        call("Activate", 1900, 10);
        QTRY_VERIFY(!delegate.popOver().isShown());

        // On a bottom panel of the laptop screen: above the point, scaled to the screen.
        call("Activate", 1920 + 700, 760);
        QTRY_VERIFY(delegate.popOver().isShown());
        QCOMPARE(view->geometry(), QRect(1920 + 700 - 177, 0, 355, 768));
        call("Activate", 1920 + 700, 760);
        QTRY_VERIFY(!delegate.popOver().isShown());

        // The menu asked for at the left end of a bottom panel on the monitor: its Open entry
        // places the window there, as does a click that carries no point.
        QCOMPARE(call("ContextMenu", 30, 1070).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(!delegate.popOver().isShown());
        QCOMPARE(clickItem(panel, service, layout(panel, service).children[0].id).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(delegate.popOver().isShown());
        QCOMPARE(view->geometry(), QRect(0, 270, 370, 800));
        call("Activate", 0, 0);
        QTRY_VERIFY(!delegate.popOver().isShown());
        call("Activate", 0, 0);
        QTRY_VERIFY(delegate.popOver().isShown());
        QCOMPARE(view->geometry(), QRect(0, 270, 370, 800));
    }

    // What a host reads to draw the icon, and the signal that makes it read it again.
    void iconAndToolTip()
    {
        StandInPanel panel(QStringLiteral("panel"));
        QVERIFY(panel.start());
        SystemTrayStatusItem item;
        item.show();
        QTRY_COMPARE(panel.registrations.size(), 1);
        const QString service = item.serviceName();
        const auto read = [&](const char* name) {
            return panel.property(service, SystemTrayStatusItem::itemPath, itemInterface, QString::fromLatin1(name));
        };
        QCOMPARE(read("Id").toString(), QStringLiteral("korvalent-vpn"));
        QCOMPARE(read("Category").toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(read("Status").toString(), QStringLiteral("Active"));
        QCOMPARE(read("ItemIsMenu").toBool(), false);
        SniToolTip toolTip;
        read("ToolTip").value<QDBusArgument>() >> toolTip;
        QCOMPARE(toolTip.title, QStringLiteral("Korvalent VPN"));

        const auto pixmaps = [&] {
            SniIconPixmapList list;
            read("IconPixmap").value<QDBusArgument>() >> list;
            return list;
        };
        const SniIconPixmapList inactive = pixmaps();
        QCOMPARE(inactive.size(), int(std::size(SystemTrayStatusItem::iconSizes)));
        for (int i = 0; i < inactive.size(); ++i) {
            const SniIconPixmap& pixmap = inactive[i];
            QCOMPARE(pixmap.width, SystemTrayStatusItem::iconSizes[i]);
            QCOMPARE(pixmap.height, pixmap.width);
            QCOMPARE(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
            // Something is drawn: some pixel is opaque (alpha comes first).
            bool opaque = false;
            for (qsizetype at = 0; at < pixmap.bytes.size() && !opaque; at += 4)
                opaque = quint8(pixmap.bytes[at]) == 0xff;
            QVERIFY(opaque);
        }

        SignalCounter newIcon;
        QVERIFY(panel.bus().connect(service, SystemTrayStatusItem::itemPath, itemInterface, QStringLiteral("NewIcon"),
                                    &newIcon, SLOT(hit())));
        item.setActive(true);
        QTRY_COMPARE(newIcon.hits, 1);
        const SniIconPixmapList active = pixmaps();
        QCOMPARE(active.size(), inactive.size());
        QVERIFY(active.last().bytes != inactive.last().bytes);
    }

    // The protocol's pixels: alpha, red, green, blue, one byte each, not premultiplied.
    void pixelsInNetworkOrder_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("opaque red") << QColor(255, 0, 0) << QByteArray("\xff\xff\x00\x00", 4);
        QTest::newRow("opaque mixed") << QColor(0x12, 0x34, 0x56) << QByteArray("\xff\x12\x34\x56", 4);
        QTest::newRow("half-transparent blue") << QColor(0, 0, 255, 128) << QByteArray("\x80\x00\x00\xff", 4);
        QTest::newRow("transparent") << QColor(0, 0, 0, 0) << QByteArray("\x00\x00\x00\x00", 4);
    }
    void pixelsInNetworkOrder()
    {
        QFETCH(QColor, colour);
        QFETCH(QByteArray, bytes);
        // Drawn images are premultiplied; the protocol's are not.
        QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        const SniIconPixmap pixmap = SystemTrayStatusItem::iconPixmap(image);
        QCOMPARE(pixmap.width, 2);
        QCOMPARE(pixmap.height, 1);
        QCOMPARE(pixmap.bytes, bytes + bytes);
    }

    // The menu as the panel gets it, and its entries and the icon's activation carried out
    // by the program.
    void menuDrivesTheProgram()
    {
        StandInPanel panel(QStringLiteral("panel"));
        QVERIFY(panel.start());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppDelegate delegate(StatusItem::createSystemTray(), &engine);
        delegate.applicationDidFinishLaunching();
        QCOMPARE(delegate.popOver().mode(), Popover::Mode::popup);
        QTRY_COMPARE(panel.registrations.size(), 1);
        const QString service = panel.registrations.first();
        QCOMPARE(panel.property(service, SystemTrayStatusItem::itemPath, itemInterface, QStringLiteral("Menu"))
                     .value<QDBusObjectPath>()
                     .path(),
                 SystemTrayStatusItem::menuPath);

        uint revision = 0;
        DBusMenuLayout root = layout(panel, service, &revision);
        QCOMPARE(root.id, 0);
        QCOMPARE(root.children.size(), 5);
        const auto label = [&](int index) { return root.children[index].properties.value(QStringLiteral("label")); };
        const auto enabled = [&](int index) { return root.children[index].properties.value(QStringLiteral("enabled")); };
        const auto visible = [&](int index) { return root.children[index].properties.value(QStringLiteral("visible")); };
        QCOMPARE(label(0), QVariant(localized(QStringLiteral("tray.open"))));
        QCOMPARE(label(1), QVariant(localized(QStringLiteral("tray.connect"))));
        QCOMPARE(enabled(1), QVariant(true));
        // Lifting the kill switch's block: there only while a block holds.
        QCOMPARE(visible(2), QVariant(false));
        QCOMPARE(root.children[3].properties.value(QStringLiteral("type")), QVariant(QStringLiteral("separator")));
        QCOMPARE(label(4), QVariant(localized(QStringLiteral("tray.quit"))));

        // The first entry opens the window, then closes it.
        const int windowId = root.children[0].id;
        QCOMPARE(clickItem(panel, service, windowId).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(delegate.popOver().isShown());
        QVERIFY(delegate.statusItem()->isActive());
        uint later = 0;
        root = layout(panel, service, &later);
        QVERIFY(later > revision);
        QCOMPARE(label(0), QVariant(localized(QStringLiteral("tray.close"))));
        clickItem(panel, service, windowId);
        QTRY_VERIFY(!delegate.popOver().isShown());

        // A primary click on the icon toggles the popup.
        panel.call(service, SystemTrayStatusItem::itemPath, itemInterface, QStringLiteral("Activate"), {10, 10});
        QTRY_VERIFY(delegate.popOver().isShown());
        panel.call(service, SystemTrayStatusItem::itemPath, itemInterface, QStringLiteral("Activate"), {10, 10});
        QTRY_VERIFY(!delegate.popOver().isShown());

        // The connection entry is disabled while the tunnel goes down, and the panel is told.
        SignalCounter layoutUpdated;
        SignalCounter propertiesUpdated;
        QVERIFY(panel.bus().connect(service, SystemTrayStatusItem::menuPath, menuInterface,
                                    QStringLiteral("LayoutUpdated"), &layoutUpdated, SLOT(hit())));
        QVERIFY(panel.bus().connect(service, SystemTrayStatusItem::menuPath, menuInterface,
                                    QStringLiteral("ItemsPropertiesUpdated"), &propertiesUpdated, SLOT(hit())));
        StoreVM::shared().setStatus(StoreVM::Disconnecting);
        QTRY_VERIFY(layoutUpdated.hits > 0);
        QTRY_VERIFY(propertiesUpdated.hits > 0);
        root = layout(panel, service);
        QCOMPARE(enabled(1), QVariant(false));
        StoreVM::shared().setStatus(StoreVM::Disconnected);
        root = layout(panel, service);
        QCOMPARE(enabled(1), QVariant(true));

        // Connecting while signed out shows the profile tab in the window.
        StoreVM::shared().setSelectedTab(Tab::home);
        clickItem(panel, service, root.children[1].id);
        QTRY_VERIFY(delegate.popOver().isShown());
        QCOMPARE(StoreVM::shared().selectedTab(), Tab::profile);
        StoreVM::shared().setSelectedTab(Tab::home);

        // An entry that does not exist is refused; Quit asks the program to end.
        QCOMPARE(clickItem(panel, service, 99).type(), QDBusMessage::ErrorMessage);
        QSignalSpy quit(&delegate, &AppDelegate::quitRequested);
        clickItem(panel, service, root.children[4].id);
        QTRY_COMPARE(quit.count(), 1);
    }

    // A kill-switch block that holds traffic: the tooltip says so and the menu lifts it, with
    // nobody signed in; not while a tunnel comes up behind it, as at every connect with the
    // kill switch on.
    void killSwitchBlockInTheTray()
    {
        auto owned = std::make_unique<SimulatedTunnelBackend>();
        SimulatedTunnelBackend* backend = owned.get();
        TunnelBackend::setShared(std::move(owned));
        const auto restore = qScopeGuard([] { TunnelBackend::setShared(nullptr); });
        StandInPanel panel(QStringLiteral("panel"));
        QVERIFY(panel.start());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        AppDelegate delegate(StatusItem::createSystemTray(), &engine);
        delegate.applicationDidFinishLaunching();
        QTRY_COMPARE(panel.registrations.size(), 1);
        const QString service = panel.registrations.first();
        const auto toolTip = [&] {
            SniToolTip tip;
            panel.property(service, SystemTrayStatusItem::itemPath, itemInterface, QStringLiteral("ToolTip"))
                    .value<QDBusArgument>()
                >> tip;
            return tip;
        };
        QCOMPARE(toolTip().description, QString());

        StoreVM::shared().setStatus(StoreVM::Connecting);
        const auto down = qScopeGuard([] { StoreVM::shared().setStatus(StoreVM::Disconnected); });
        backend->setBlock(true);
        QCOMPARE(toolTip().description, QString());
        QCOMPARE(layout(panel, service).children[2].properties.value(QStringLiteral("visible")), QVariant(false));
        // The tunnel did not come: the block holds the user's traffic.
        StoreVM::shared().setStatus(StoreVM::Disconnected);
        QTRY_VERIFY(toolTip().description.contains(QLatin1String("kill switch blocks")));
        DBusMenuLayout root = layout(panel, service);
        QCOMPARE(root.children[2].properties.value(QStringLiteral("visible")), QVariant(true));
        QCOMPARE(root.children[2].properties.value(QStringLiteral("label")), QVariant(QStringLiteral("Lift the kill switch block")));
        clickItem(panel, service, root.children[2].id);
        QTRY_VERIFY(!backend->blocksTraffic());
        QCOMPARE(backend->killSwitchOffs(), 1);
        QTRY_COMPARE(toolTip().description, QString());
        root = layout(panel, service);
        QCOMPARE(root.children[2].properties.value(QStringLiteral("visible")), QVariant(false));
    }
};

QTEST_MAIN(tst_StatusNotifierItem)
#include "tst_StatusNotifierItem.moc"
