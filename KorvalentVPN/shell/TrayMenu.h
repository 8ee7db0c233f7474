#pragma once

#include <QMenu>
#include <QObject>

class QAction;

// The tray icon's menu, as Linux tray apps have it (some panels open it on any click, so
// its first item opens the window):
//   - open or close the window, following whether it is shown;
//   - connect or disconnect, the power button's action, following the VPN status; a tunnel
//     that is up can always be stopped, a new one is not started while an update is required;
//   - quit (a tunnel that is up stays up; the next start takes it over).
// The menu only asks; the shell carries the requests out. Main thread only.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    explicit TrayMenu(QObject* parent = nullptr);

    QMenu* menu() { return &m_menu; }
    QAction* windowAction() const { return m_window; }
    QAction* connectionAction() const { return m_connection; }
    QAction* quitAction() const { return m_quit; }

    // The window item's text: close while the window is shown, open otherwise.
    void setWindowShown(bool shown);
    // The connection item's text and whether it can be used, from StoreVM's status and
    // update notice.
    void updateConnection();

Q_SIGNALS:
    void windowRequested(bool open);
    void connectionToggleRequested();
    void quitRequested();

private:
    QMenu m_menu;
    QAction* m_window;
    QAction* m_connection;
    QAction* m_quit;
    bool m_windowShown = false;
};
