#include "AssistantVM.h"

#include "api/ApiService.h"
#include "platform/NotificationCenter.h"
#include "state/ChatChannelStatus.h"
#include "state/ChatHistory.h"
#include "state/ChatOutbox.h"
#include "state/StoreVM.h"
#include "state/StringFormat.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>

namespace {
// The message of this row, when it is still in the chat.
MessageDTO* find(QList<MessageDTO>& messages, const QUuid& identifier)
{
    for (MessageDTO& m : messages) {
        if (m.identifier == identifier)
            return &m;
    }
    return nullptr;
}

// Still on its way: in the chat and not marked as failed.
bool pending(const QUuid& identifier)
{
    for (const MessageDTO& m : StoreVM::shared().messages()) {
        if (m.identifier == identifier)
            return !ChatOutbox::shared().isNotSent(identifier);
    }
    return false;
}

// The service took the message: it carries the service's id from now on, so that the history
// reloaded after a reconnect shows it once. A copy that already arrived with that id wins.
void confirm(const QUuid& identifier, const MessageDTO& reply)
{
    if (!reply.id)
        return;
    StoreVM::shared().mutateMessages([&](QList<MessageDTO>& messages) {
        for (const MessageDTO& m : std::as_const(messages)) {
            if (m.id == reply.id && m.identifier != identifier) {
                messages.removeIf([&identifier](const MessageDTO& x) { return x.identifier == identifier; });
                return;
            }
        }
        if (MessageDTO* sent = find(messages, identifier))
            sent->id = reply.id;
    });
}

void markNotSent(const QUuid& identifier)
{
    ChatOutbox::shared().setNotSent(identifier, true);
    StoreVM::shared().setTyping(false);
}
}

AssistantVM::AssistantVM(QObject* parent)
    : QObject(parent)
{
    connect(&StoreVM::shared(), &StoreVM::accessTokenChanged, this, &AssistantVM::signedInChanged);
    connect(&ChatChannelStatus::shared(), &ChatChannelStatus::onlineChanged, this, &AssistantVM::onlineChanged);
}

bool AssistantVM::signedIn() const
{
    return StoreVM::shared().isSignedIn();
}

bool AssistantVM::online() const
{
    return ChatChannelStatus::shared().online();
}

void AssistantVM::setContent(const QString& content)
{
    if (m_content == content)
        return;
    m_content = content;
    Q_EMIT contentChanged();
}

QString AssistantVM::typingIndicatorId()
{
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

void AssistantVM::sendMessage()
{
    if (m_content.isEmpty() || !signedIn())
        return;
    const QString text = m_content;
    NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});

    MessageDTO message;
    message.identifier = QUuid::createUuid();
    message.message = text;
    message.createdAt = ChatHistory::createdAtText(QDateTime::currentDateTime());
    message.fromAssistant = false;
    setContent(QString());
    StoreVM::shared().mutateMessages([&message](QList<MessageDTO>& messages) { ChatHistory::append(messages, message); });
    deliver(message.identifier, text);
}

void AssistantVM::resend(const QString& identifier)
{
    const QUuid wanted(identifier);
    if (!signedIn() || !ChatOutbox::shared().isNotSent(wanted))
        return;
    QString text;
    for (const MessageDTO& m : StoreVM::shared().messages()) {
        if (m.identifier == wanted)
            text = m.message.value_or(QString());
    }
    if (text.isEmpty())
        return;
    ChatOutbox::shared().setNotSent(wanted, false);
    NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});
    deliver(wanted, text);
}

void AssistantVM::deliver(const QUuid& identifier, const QString& text)
{
    StoreVM& store = StoreVM::shared();
    // Tied to the state, not to this screen: typing comes on even when the screen has gone,
    // unless the send has failed by then.
    QTimer::singleShot(typingDelayMs, &store, [&store, identifier] {
        if (pending(identifier))
            store.setTyping(true);
    });
    // The outcome is queued: a request that cannot be made fails before this call returns.
    ApiService::shared().sendAssistantMessage(
        text,
        [identifier](MessageDTO reply) {
            QMetaObject::invokeMethod(&StoreVM::shared(), [identifier, reply] { confirm(identifier, reply); },
                                      Qt::QueuedConnection);
        },
        [identifier](int) {
            QMetaObject::invokeMethod(&StoreVM::shared(), [identifier] { markNotSent(identifier); },
                                      Qt::QueuedConnection);
        });
}

QString AssistantVM::clockTime(const QString& createdAt)
{
    return Strings::toClockTime(createdAt);
}

void AssistantVM::copy(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
