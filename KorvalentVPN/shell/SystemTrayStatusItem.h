#pragma once

#include "StatusItem.h"
#include "StatusNotifierTypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QPointer>
#include <memory>
#include <optional>

class DBusMenuExporter;
class QDBusServiceWatcher;
class QImage;
class StatusNotifierItemAdaptor;

// StatusItem as a StatusNotifierItem on the session bus: the desktop's panel (the host) draws
// the icon and, from the com.canonical.dbusmenu object at menuPath, the menu. The item
// registers with the org.kde.StatusNotifierWatcher when shown and again whenever the watcher's
// owner changes (a panel that restarts forgets its items). A tray exists when a watcher is on
// the bus; trays of the older X11 embedding protocol alone are not served.
// The image follows the panel as far as it can be guessed: a dark mark on light panels and a
// light one on dark panels, each with a halo of the other colour, so that it stays readable
// when the guess is wrong.
class SystemTrayStatusItem : public StatusItem
{
    Q_OBJECT
public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString menuPath = QStringLiteral("/MenuBar");
    // The sizes the icon is offered in; the host picks or scales.
    static constexpr int iconSizes[] = {16, 22, 24, 32, 48};

    // On the user's session bus when the session names one (configuredSessionBus).
    explicit SystemTrayStatusItem(QObject* parent = nullptr);
    SystemTrayStatusItem(const QDBusConnection& bus, QObject* parent = nullptr);
    ~SystemTrayStatusItem() override;

    bool isAvailable() const override;
    void show() override;
    void setActive(bool active) override;
    bool isActive() const override { return m_active; }
    // Hosts do not tell where the icon is, only where it was clicked (Activate, ContextMenu
    // and SecondaryActivate carry the point): a pixel at the last click point, empty until
    // a host has given one, and the popup goes near the cursor then.
    QRect geometry() const override;
    void setContextMenu(TrayMenu* menu) override;

    // The session bus where one is configured (its address is set, or the user's runtime
    // folder holds one); otherwise a connection that is not connected, so that nothing
    // autolaunches a bus and the program takes its way without a tray.
    static QDBusConnection configuredSessionBus();

    // The bus name the item registered under; empty until shown.
    QString serviceName() const { return m_service; }
    // The current image in every size of iconSizes.
    SniIconPixmapList iconPixmaps();

    // The tray image's resource path for a state and a panel colour.
    static QString imagePath(bool active, bool darkPanel);
    // An image as the protocol carries it: ARGB32, not premultiplied, in network byte order.
    static SniIconPixmap iconPixmap(const QImage& image);

private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();
    void activate();
    // A point in the screen's device pixels, as hosts give it. (0, 0) is what hosts send
    // when they have no point, and is not kept.
    void noteClickPoint(int x, int y);

    QDBusConnection m_bus;
    bool m_active = false;
    bool m_shown = false;
    QString m_service;
    QPointer<TrayMenu> m_menu;
    std::unique_ptr<DBusMenuExporter> m_menuExporter;
    StatusNotifierItemAdaptor* m_adaptor = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QString m_iconPath;
    SniIconPixmapList m_pixmaps;
    std::optional<QPoint> m_clickPoint;
};

// The org.kde.StatusNotifierItem interface of a SystemTrayStatusItem: Activate (a primary
// click) toggles the popup; the menu is the panel's to show (ContextMenu has nothing to open).
// Every call that carries a point tells the item where its icon is.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category CONSTANT)
    Q_PROPERTY(QString Id READ id CONSTANT)
    Q_PROPERTY(QString Title READ title CONSTANT)
    Q_PROPERTY(QString Status READ status CONSTANT)
    Q_PROPERTY(int WindowId READ windowId CONSTANT)
    Q_PROPERTY(QString IconName READ noName CONSTANT)
    Q_PROPERTY(SniIconPixmapList IconPixmap READ iconPixmap NOTIFY NewIcon)
    Q_PROPERTY(QString OverlayIconName READ noName CONSTANT)
    Q_PROPERTY(SniIconPixmapList OverlayIconPixmap READ noPixmap CONSTANT)
    Q_PROPERTY(QString AttentionIconName READ noName CONSTANT)
    Q_PROPERTY(SniIconPixmapList AttentionIconPixmap READ noPixmap CONSTANT)
    Q_PROPERTY(QString AttentionMovieName READ noName CONSTANT)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip NOTIFY NewToolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu CONSTANT)
    Q_PROPERTY(QDBusObjectPath Menu READ menu CONSTANT)
public:
    explicit StatusNotifierItemAdaptor(SystemTrayStatusItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("korvalent-vpn"); }
    QString title() const { return QStringLiteral("Korvalent VPN"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    SniIconPixmapList iconPixmap() const { return m_item->iconPixmaps(); }
    SniIconPixmapList noPixmap() const { return {}; }
    // The title, and while the kill switch's block holds traffic, a line that says so.
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

public Q_SLOTS:
    void Activate(int x, int y);
    void ContextMenu(int x, int y);
    void SecondaryActivate(int x, int y);
    void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    SystemTrayStatusItem* m_item;
};
