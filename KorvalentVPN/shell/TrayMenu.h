#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One entry of the tray menu: a text that can be chosen, or a separator. Triggering a
// disabled entry or a separator does nothing.
class TrayAction : public QObject
{
    Q_OBJECT
public:
    explicit TrayAction(const QString& text, QObject* parent = nullptr);
    static TrayAction* separator(QObject* parent);

    QString text() const { return m_text; }
    bool isEnabled() const { return m_enabled; }
    bool isSeparator() const { return m_separator; }
    // A hidden entry is left out of the menu the tray shows.
    bool isVisible() const { return m_visible; }
    void setText(const QString& text);
    void setEnabled(bool enabled);
    void setVisible(bool visible);
    void trigger();

Q_SIGNALS:
    void triggered();
    // The text or the enabled state changed.
    void changed();

private:
    QString m_text;
    bool m_enabled = true;
    bool m_separator = false;
    bool m_visible = true;
};

// The tray icon's menu, as Linux tray apps have it (some panels open it on any click, so
// its first item opens the window):
//   - open or close the window, following whether it is shown;
//   - connect or disconnect, the power button's action, following the VPN status; a tunnel
//     that is up can always be stopped, a new one is not started while an update is required;
//   - lift the kill switch's block, shown only while a block holds traffic (KillSwitchBlock),
//     signed in or not;
//   - quit (a tunnel that is up stays up; the next start takes it over).
// The menu only asks; the shell carries the requests out. The tray shows it (DBusMenuExporter
// for the desktop's panel). Main thread only.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    explicit TrayMenu(QObject* parent = nullptr);

    // The entries in their order, separators included.
    const QList<TrayAction*>& actions() const { return m_actions; }
    TrayAction* windowAction() const { return m_window; }
    TrayAction* connectionAction() const { return m_connection; }
    TrayAction* quitAction() const { return m_quit; }
    TrayAction* liftBlockAction() const { return m_liftBlock; }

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
    TrayAction* m_window;
    TrayAction* m_connection;
    TrayAction* m_quit;
    TrayAction* m_liftBlock;
    QList<TrayAction*> m_actions;
    bool m_windowShown = false;
};
