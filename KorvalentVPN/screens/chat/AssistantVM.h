#pragma once

#include "screens/chat/ChatMessagesModel.h"

#include <QObject>
#include <QString>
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
public:
    // How long after a send the typing indicator comes on.
    static constexpr int typingDelayMs = 700;

    explicit AssistantVM(QObject* parent = nullptr);

    QString content() const { return m_content; }
    void setContent(const QString& content);
    ChatMessagesModel* messages() { return &m_messages; }
    // The identity of the typing bubble: made once per process and kept.
    static QString typingIndicatorId();

    // Sends the typed text as it stands (white space counts; nothing is trimmed); an empty
    // field sends nothing. In this order: "run" is posted for the chat channel, the message
    // joins the chat as the user's, the field empties, typing comes on typingDelayMs later,
    // and the text goes to the service. The service's reply is not used: the answer arrives
    // over the chat channel. A failed request leaves everything as it is.
    Q_INVOKABLE void sendMessage();

    // The clock text under a bubble: the local time of a service timestamp, or the current
    // time for a message sent from here (whose time is a day text).
    Q_INVOKABLE static QString clockTime(const QString& createdAt);
    // The bubble's "copy" item: the message text goes to the clipboard.
    Q_INVOKABLE static void copy(const QString& text);

Q_SIGNALS:
    void contentChanged();

private:
    QString m_content;
    ChatMessagesModel m_messages;
};
