// The chat channel's side of AppDelegate: the subscription to the signed-in user's assistant
// topic, the history reloaded with every session, and the messages that arrive on the topic.
#include "AppDelegate.h"

#include "api/ApiService.h"
#include "platform/ConsoleLog.h"
#include "state/ChatChannelStatus.h"
#include "state/ChatHistory.h"
#include "state/StoreVM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

namespace {
const QString topicPrefix = QStringLiteral("/topic/assistant-chat/new-message/");
// The text that stands for "the outer text is no JSON string".
const QString notAStringLine =
    QStringLiteral("The operation couldn\u2019t be completed. (assistant socket decode message error error 1000.)");
const QString unreadableLine = QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

QString AppDelegate::assistantTopic()
{
    const QString owner = StoreVM::shared().chatOwner();
    return owner.isEmpty() ? QString() : topicPrefix + owner;
}

void AppDelegate::onConnect(StompClient&, StompConnectType type)
{
    if (type != StompConnectType::toStomp)
        return;
    m_chatTopic.clear(); // a new session holds no subscription yet
    followSignedInUser();
}

void AppDelegate::followSignedInUser()
{
    if (!m_stomp.isConnected())
        return; // the next session subscribes when it comes up
    const QString topic = StoreVM::shared().isSignedIn() ? assistantTopic() : QString();
    if (topic == m_chatTopic)
        return;
    if (!m_chatTopic.isEmpty())
        m_stomp.unsubscribe(m_chatTopic);
    m_chatTopic = topic;
    ChatChannelStatus::shared().setOnline(!topic.isEmpty());
    if (topic.isEmpty())
        return;
    m_stomp.subscribe(topic, StompAckMode::clientIndividual);
    // What was pushed while the channel was down, or before this subscription took, is in the
    // history; it merges by message id.
    ApiService::shared().getAssistantMessages();
}

void AppDelegate::onMessageReceived(StompClient&, const StompBody& body, const QString&, const QString& destination,
                                    const StompHeaders&)
{
    // Only the subscribed topic speaks for the assistant, and only while it is still the topic
    // of the record the current token loaded: the subscription leaves a record set aside or
    // replaced one event later.
    if (m_chatTopic.isEmpty() || destination != m_chatTopic || destination != assistantTopic()) {
        ConsoleLog::print(QStringLiteral("Chat: a message on another destination was dropped"));
        return;
    }
    if (!std::holds_alternative<std::monostate>(body))
        decodeAssistantMessage(body);
}

std::variant<MessageDTO, QString> AppDelegate::readAssistantMessage(const QString& text)
{
    // The outer value is a bare JSON string, which QJsonDocument does not take at the top
    // level: it is read as the one element of an array. Text that is not exactly one JSON
    // value (nothing, two values, a value with garbage after it) fails the array as well.
    QJsonParseError error{};
    const QJsonDocument outer = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || !outer.isArray() || outer.array().size() != 1)
        return unreadableLine;
    const QJsonValue value = outer.array().first();
    if (!value.isString())
        return notAStringLine;

    const QJsonDocument inner = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return unreadableLine;
    const std::optional<MessageDTO> message = inner.isObject() ? MessageDTO::fromJson(inner.object()) : std::nullopt;
    if (!message)
        return unreadableLine;
    return *message;
}

void AppDelegate::decodeAssistantMessage(const StompBody& body)
{
    // Bytes, or text that has no UTF-8 form (a lone surrogate), are dropped without a trace.
    const auto* text = std::get_if<QString>(&body);
    if (!text || !QStringView(*text).isValidUtf16())
        return;
    auto read = readAssistantMessage(*text);
    if (const auto* line = std::get_if<QString>(&read)) {
        ConsoleLog::print(*line);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, owner = StoreVM::shared().chatOwner(), message = std::get<MessageDTO>(std::move(read))] {
            if (StoreVM::shared().chatOwner() == owner)
                insertAssistantMessage(message);
        },
        Qt::QueuedConnection);
}

void AppDelegate::insertAssistantMessage(const MessageDTO& message)
{
    StoreVM& store = StoreVM::shared();
    store.setTyping(false);
    QTimer::singleShot(insertDelayMs, this, [message, owner = store.chatOwner()] {
        StoreVM& now = StoreVM::shared();
        if (now.chatOwner() != owner)
            return; // the chat is another account's by now
        // A message delivered again (after a reconnect, or also in the reloaded history) is
        // shown once.
        now.mutateMessages([&message](QList<MessageDTO>& messages) { ChatHistory::append(messages, message); });
    });
}

void AppDelegate::onDisconnect(StompClient&, StompDisconnectType)
{
    m_chatTopic.clear();
    ChatChannelStatus::shared().setOnline(false);
}

void AppDelegate::onReceipt(StompClient&, const QString&) {}

void AppDelegate::onError(StompClient& client, const QString& briefDescription, const std::optional<QString>&,
                          const std::optional<QString>&, StompErrorType type)
{
    if (type == StompErrorType::fromStomp)
        ConsoleLog::print(QStringLiteral("Chat: the broker ended the session: ") + briefDescription);
    if (!client.isConnected())
        ChatChannelStatus::shared().setOnline(false);
}
void AppDelegate::onSocketEvent(const QString&, const QString&) {}
