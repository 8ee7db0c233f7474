#pragma once

#include <QObject>
#include <QRect>
#include <memory>

class TrayMenu;

// The program's icon in the panel's tray, as the shell uses it. The shell calls it on the
// main thread; `clicked` is emitted there for a primary click on the icon.
class StatusItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop has a tray to put the icon in; without one the shell shows its
    // interface in a normal window instead.
    virtual bool isAvailable() const = 0;
    // Puts the icon in the tray.
    virtual void show() = 0;
    // The active image while the popup is open or opening, the inactive one otherwise.
    virtual void setActive(bool active) = 0;
    virtual bool isActive() const = 0;
    // The icon's place on screen, or the point where it was last clicked when that is all
    // the tray tells; an empty rectangle when the tray tells neither.
    virtual QRect geometry() const = 0;
    // The menu the tray opens on a secondary click (some trays on any click); not owned.
    virtual void setContextMenu(TrayMenu* menu) = 0;

    // The system tray of the desktop: a StatusNotifierItem on the session bus.
    static std::unique_ptr<StatusItem> createSystemTray();

Q_SIGNALS:
    void clicked();
};
