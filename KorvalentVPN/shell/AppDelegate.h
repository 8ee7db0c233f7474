#pragma once

#include "shell/Popover.h"
#include "shell/StatusItem.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <memory>

class QQmlEngine;

// The program's delegate: it owns the tray icon, the popover that hosts the interface and
// the chat channel's STOMP client, starts the start-up load, and builds the tray and the
// popover at launch. One instance, alive until the process ends; main thread only.
class AppDelegate : public QObject, public PopoverDelegate
{
    Q_OBJECT
public:
    // How long after the launch the popover opens by itself.
    static constexpr int openDelayMs = 2000;

    // Initialisation: the application icon task, the start-up load, the chat channel.
    AppDelegate(std::unique_ptr<StatusItem> statusItem, QQmlEngine* engine, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch: connects the chat channel for a signed-in user, logs "session_start",
    // configures analytics and builds the tray icon and the popover.
    void applicationDidFinishLaunching();

    // Builds the popover and the tray icon; the popover opens by itself openDelayMs later.
    // Without a tray the interface shows in a normal window at once.
    void setupStatusBar();
    void setTrayIcon(bool active);
    void togglePopover();
    void openPopover();
    // A later launch asked for the interface.
    void raise();
    bool popoverShouldClose(Popover* popover) override;

    // The application icon of the day: "AppIcon-2" from 31 December through 3 January,
    // "AppIcon" on every other day.
    static QString appIconName(const QDate& today);
    void updateAppIcon();

    StatusItem* statusItem() const { return m_statusItem.get(); }
    Popover& popOver() { return m_popOver; }
    bool statusBarReady() const { return m_statusBarReady; }

private:
    std::unique_ptr<StatusItem> m_statusItem;
    Popover m_popOver;
    bool m_statusBarReady = false;
};
