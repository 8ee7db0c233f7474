#pragma once

#include "shell/Popover.h"
#include "shell/StatusItem.h"
#include "shell/TrayMenu.h"
#include "state/ServiceRecords.h"
#include "stomp/StompClient.h"
#include "stomp/StompClientDelegate.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <variant>

class QQmlEngine;
struct Notification;

// The program's delegate: it owns the tray icon, the popover that hosts the interface and
// the chat channel's STOMP client, starts the start-up load, and builds the tray and the
// popover at launch. One instance, alive until the process ends; main thread only.
class AppDelegate : public QObject, public PopoverDelegate, public StompClientDelegate
{
    Q_OBJECT
public:
    // How long after the launch the popover opens by itself.
    static constexpr int openDelayMs = 2000;

    // Initialisation: the chat channel's client for `chatUrl` (the build's chat address by
    // default), the application icon task, the start-up load, the `stompRunner` observation
    // and the channel's 3 s ping.
    AppDelegate(std::unique_ptr<StatusItem> statusItem, QQmlEngine* engine, const QUrl& chatUrl = defaultChatUrl(),
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch: connects the chat channel for a signed-in user (a user record and a token,
    // once the stored token has been read), logs "session_start",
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
    // Quit from the tray menu or Ctrl+Q: asks the program to end (quitRequested). A tunnel
    // that is up stays up; the next start takes it over.
    void quit();
    // The tray menu's connect or disconnect: the power button's action. When it needs the
    // user (signing in, choosing a server), the interface opens to show why.
    void toggleConnection();

    // The application icon of the day: "AppIcon-2" from 31 December through 3 January,
    // "AppIcon" on every other day.
    static QString appIconName(const QDate& today);
    void updateAppIcon();

    // The chat channel runs only while a token is held. `stompRunner` with "run" does nothing
    // without a token; with one it connects unless its session is up, with automatic
    // reconnection on, and a session that is up follows the signed-in user
    // (followSignedInUser). "stop", and the token going, drop a session that is up, and
    // otherwise only end the reconnection (a session still coming up completes, finds nobody
    // signed in and subscribes to nothing). The channel's work is queued after the current
    // work.
    void handleStompRunner(const Notification& notification);
    void connectStomp();
    void disconnectStomp();
    void stopChatChannel();

    // The chat channel's events (AppDelegate_Chat.cpp). Every STOMP-level connect subscribes
    // to the signed-in user's assistant topic (ack "client-individual", each message
    // acknowledged by the client) and then reloads the history, so that what was pushed while
    // the channel was down appears, merged by message id. Only messages on that topic are
    // read as assistant messages. The session's ends switch the chat's "online" state off;
    // the client itself reconnects after an end it did not ask for.
    void onConnect(StompClient& client, StompConnectType type) override;
    void onDisconnect(StompClient& client, StompDisconnectType type) override;
    void onMessageReceived(StompClient& client, const StompBody& body, const QString& messageId,
                           const QString& destination, const StompHeaders& headers) override;
    void onReceipt(StompClient& client, const QString& receiptId) override;
    void onError(StompClient& client, const QString& briefDescription, const std::optional<QString>& fullDescription,
                 const std::optional<QString>& receiptId, StompErrorType type) override;
    void onSocketEvent(const QString& eventName, const QString& description) override;

    // With the session up, keeps its one subscription on the topic of the user signed in
    // now, whose record the current token loaded (StoreVM sets the record of another token
    // aside): another account's record (or none, or no token) leaves the old topic with
    // UNSUBSCRIBE, subscribes to the new one and reloads the history, as a connect does.
    // Messages still arriving on the old topic are dropped (and acknowledged).
    void followSignedInUser();

    static QUrl defaultChatUrl();

    // "/topic/assistant-chat/new-message/" and the signed-in user's id in lower case; the
    // empty text without a user or without an id.
    static QString assistantTopic();
    // How long after its arrival a pushed message joins the chat.
    static constexpr int insertDelayMs = 700;
    // A pushed body: a JSON text whose top-level value is a string that holds the JSON object
    // of one MessageDTO. Anything but text is ignored silently; text that does not read that
    // way is reported as one line on standard output and changes nothing.
    void decodeAssistantMessage(const StompBody& body);
    // Typing goes off at once; the message is appended to the chat insertDelayMs later,
    // unless the chat has passed to another account by then (StoreVM::chatOwner).
    void insertAssistantMessage(const MessageDTO& message);
    // The message in a body's text, or the line that says why there is none.
    static std::variant<MessageDTO, QString> readAssistantMessage(const QString& text);

    StatusItem* statusItem() const { return m_statusItem.get(); }
    StompClient& stomp() { return m_stomp; }
    Popover& popOver() { return m_popOver; }
    bool statusBarReady() const { return m_statusBarReady; }
    // The tray icon's menu; null without a tray.
    TrayMenu* trayMenu() const { return m_trayMenu.get(); }

Q_SIGNALS:
    void quitRequested();

private:
    std::unique_ptr<StatusItem> m_statusItem;
    Popover m_popOver;
    StompClient m_stomp;
    // The topic of the current session's subscription; empty while there is none.
    QString m_chatTopic;
    bool m_statusBarReady = false;
    std::unique_ptr<TrayMenu> m_trayMenu;
};
