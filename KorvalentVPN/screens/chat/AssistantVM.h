#pragma once

#include "screens/chat/ChatMessagesModel.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

// The support chat's screen state and actions: the text being typed, the rows, sending, and
// the helpers its rows use. One per chat screen; the typed text goes with it. Main thread only.
class AssistantVM : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(ChatMessagesModel* messages READ messages CONSTANT)
    Q_PROPERTY(QString typingIndicatorId READ typingIndicatorId CONSTANT)
    // Sending needs a signed-in user; signed out, the input says so and takes nothing.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The chat channel's session is up: the header says "online" only then.
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
public:
    // How long after a send the typing indicator comes on.
    static constexpr int typingDelayMs = 700;

    explicit AssistantVM(QObject* parent = nullptr);

    QString content() const { return m_content; }
    void setContent(const QString& content);
    ChatMessagesModel* messages() { return &m_messages; }
    // The identity of the typing bubble: made once per process and kept.
    static QString typingIndicatorId();

    bool signedIn() const;
    bool online() const;

    // Sends the typed text as it stands (white space counts; nothing is trimmed); an empty
    // field, or nobody signed in, sends nothing and adds nothing. In this order: "run" is
    // posted for the chat channel, the message joins the chat as the user's with the send
    // time as its `createdAt`, the field empties, the text goes to the service, and typing
    // comes on typingDelayMs later unless the send has failed by then. The answer arrives
    // over the chat channel; a successful reply only gives the message its service id. A
    // failed send (no reply, an error status, a request that cannot be made) marks the
    // message as not sent and stops the typing indicator.
    Q_INVOKABLE void sendMessage();
    // Sends a message marked as not sent again, in its place; any other identifier does
    // nothing.
    Q_INVOKABLE void resend(const QString& identifier);

    // The clock text under a bubble: the local time of the message's timestamp.
    Q_INVOKABLE static QString clockTime(const QString& createdAt);
    // The bubble's "copy" item: the message text goes to the clipboard.
    Q_INVOKABLE static void copy(const QString& text);

Q_SIGNALS:
    void contentChanged();
    void signedInChanged();
    void onlineChanged();

private:
    void deliver(const QUuid& identifier, const QString& text);

    QString m_content;
    ChatMessagesModel m_messages;
};
