#include "SystemTrayStatusItem.h"

#include "DBusMenuExporter.h"
#include "TrayMenu.h"
#include "platform/netext/NetextText.h"
#include "platform/secrets/SecretStore.h"
#include "shell/components/Assets.h"
#include "vpn/KillSwitchBlock.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSvgRenderer>
#include <QtEndian>

namespace {
// The panel's colour is not known to Qt 6.4; the desktop palette's window colour is the
// best guess of it.
bool darkPanel()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QImage renderSvg(QSvgRenderer& renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSizeF drawn = renderer.defaultSize();
    if (drawn.isEmpty())
        drawn = QSizeF(size, size);
    drawn.scale(size, size, Qt::KeepAspectRatio);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
    return image;
}
}

std::unique_ptr<StatusItem> StatusItem::createSystemTray()
{
    return std::make_unique<SystemTrayStatusItem>();
}

QDBusConnection SystemTrayStatusItem::configuredSessionBus()
{
    // Asked for without an address, libdbus autolaunches a bus of its own (dbus-launch
    // under X11) that outlives the program. Where the session names no bus, there is no
    // tray to serve: a connection that was never made stands for it.
    if (!SecretStore::sessionBusConfigured())
        return QDBusConnection(QStringLiteral("korvalent-no-session-bus"));
    return QDBusConnection::sessionBus();
}

SystemTrayStatusItem::SystemTrayStatusItem(QObject* parent)
    : SystemTrayStatusItem(configuredSessionBus(), parent)
{
}

SystemTrayStatusItem::SystemTrayStatusItem(const QDBusConnection& bus, QObject* parent)
    : StatusItem(parent)
    , m_bus(bus)
    , m_iconPath(imagePath(false, darkPanel()))
{
}

SystemTrayStatusItem::~SystemTrayStatusItem()
{
    if (!m_shown)
        return;
    m_bus.unregisterObject(itemPath);
    if (m_service != m_bus.baseService())
        m_bus.unregisterService(m_service);
}

QString SystemTrayStatusItem::imagePath(bool active, bool darkPanel)
{
    return Assets::imagePath(QStringLiteral("tray_icon_%1_%2")
                                 .arg(active ? QStringLiteral("active") : QStringLiteral("inactive"),
                                      darkPanel ? QStringLiteral("dark") : QStringLiteral("light")));
}

bool SystemTrayStatusItem::isAvailable() const
{
    const QDBusConnectionInterface* bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    return bus && bus->isServiceRegistered(watcherService).value();
}

void SystemTrayStatusItem::setContextMenu(TrayMenu* menu)
{
    m_menu = menu;
    if (!m_shown)
        return;
    m_menuExporter.reset();
    if (menu)
        m_menuExporter = std::make_unique<DBusMenuExporter>(menu, m_bus, menuPath);
}

void SystemTrayStatusItem::show()
{
    if (m_shown || !m_bus.isConnected())
        return;
    m_shown = true;
    registerStatusNotifierTypes();
    if (m_menu)
        m_menuExporter = std::make_unique<DBusMenuExporter>(m_menu, m_bus, menuPath);
    m_adaptor = new StatusNotifierItemAdaptor(this);
    m_bus.registerObject(itemPath, this, QDBusConnection::ExportAdaptors);

    // The name hosts know items by; one per item of the process.
    static int serial = 0;
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    if (!m_bus.registerService(m_service))
        m_service = m_bus.baseService();

    m_watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    registerWithWatcher();
}

void SystemTrayStatusItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Without a watcher there is nobody to tell: a later one is told when it appears.
    m_bus.call(call, QDBus::NoBlock);
}

void SystemTrayStatusItem::setActive(bool active)
{
    m_active = active;
    const QString path = imagePath(active, darkPanel());
    if (path == m_iconPath)
        return;
    m_iconPath = path;
    m_pixmaps.clear();
    if (m_adaptor)
        Q_EMIT m_adaptor->NewIcon();
}

SniIconPixmapList SystemTrayStatusItem::iconPixmaps()
{
    // Drawn when a host first asks, then kept until the image changes.
    if (m_pixmaps.isEmpty()) {
        QSvgRenderer renderer(m_iconPath);
        for (int size : iconSizes)
            m_pixmaps.append(iconPixmap(renderSvg(renderer, size)));
    }
    return m_pixmaps;
}

SniIconPixmap SystemTrayStatusItem::iconPixmap(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniIconPixmap pixmap{argb.width(), argb.height(), QByteArray()};
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *out++ = qToBigEndian<quint32>(line[x]);
    }
    return pixmap;
}

void SystemTrayStatusItem::activate()
{
    Q_EMIT clicked();
}

void SystemTrayStatusItem::noteClickPoint(int x, int y)
{
    if (x == 0 && y == 0)
        return;
    // Device pixels to Qt's coordinates: a screen's top-left corner is the same in both, and
    // its extent differs by the screen's pixel ratio.
    const QPoint point(x, y);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect device(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (device.contains(point)) {
            m_clickPoint = logical.topLeft() + (point - logical.topLeft()) / ratio;
            return;
        }
    }
    m_clickPoint = point;
}

QRect SystemTrayStatusItem::geometry() const
{
    return m_clickPoint ? QRect(*m_clickPoint, QSize(1, 1)) : QRect();
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(SystemTrayStatusItem* item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{
    connect(&KillSwitchBlock::shared(), &KillSwitchBlock::changed, this, &StatusNotifierItemAdaptor::NewToolTip);
}

SniToolTip StatusNotifierItemAdaptor::toolTip() const
{
    QString description;
    if (KillSwitchBlock::shared().holding())
        description = localizedOr(QStringLiteral("tray.killswitch.holding"),
                                  QStringLiteral("The kill switch blocks all traffic outside the VPN."));
    return {QString(), {}, title(), description};
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    return QDBusObjectPath(m_item->m_menuExporter ? SystemTrayStatusItem::menuPath : QStringLiteral("/"));
}

void StatusNotifierItemAdaptor::Activate(int x, int y)
{
    m_item->noteClickPoint(x, y);
    m_item->activate();
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    // The menu is published over dbusmenu for the host to draw; there is no menu of our own.
    // Its Open entry places the window by the point where the menu was asked for.
    m_item->noteClickPoint(x, y);
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    m_item->noteClickPoint(x, y);
}

void StatusNotifierItemAdaptor::Scroll(int, const QString&)
{
}
