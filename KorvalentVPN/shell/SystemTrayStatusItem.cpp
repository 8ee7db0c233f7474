#include "SystemTrayStatusItem.h"

#include "shell/components/Assets.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>

namespace {
// The panel's colour is not known to Qt 6.4; the desktop palette's window colour is the
// best guess of it.
bool darkPanel()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}
}

std::unique_ptr<StatusItem> StatusItem::createSystemTray()
{
    return std::make_unique<SystemTrayStatusItem>();
}

SystemTrayStatusItem::SystemTrayStatusItem(QObject* parent)
    : StatusItem(parent)
{
    m_icon.setIcon(QIcon(imagePath(false, darkPanel())));
    m_icon.setToolTip(QStringLiteral("Korvalent VPN"));
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
}

QString SystemTrayStatusItem::imagePath(bool active, bool darkPanel)
{
    return Assets::imagePath(QStringLiteral("tray_icon_%1_%2")
                                 .arg(active ? QStringLiteral("active") : QStringLiteral("inactive"),
                                      darkPanel ? QStringLiteral("dark") : QStringLiteral("light")));
}

bool SystemTrayStatusItem::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayStatusItem::show()
{
    m_icon.show();
}

void SystemTrayStatusItem::setActive(bool active)
{
    m_active = active;
    m_icon.setIcon(QIcon(imagePath(active, darkPanel())));
}

QRect SystemTrayStatusItem::geometry() const
{
    return m_icon.geometry();
}

void SystemTrayStatusItem::setContextMenu(QMenu* menu)
{
    m_icon.setContextMenu(menu);
}
