#include "AssistantVM.h"

#include "api/ApiService.h"
#include "platform/NotificationCenter.h"
#include "shell/components/Dates.h"
#include "state/StoreVM.h"
#include "state/StringFormat.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>

AssistantVM::AssistantVM(QObject* parent)
    : QObject(parent)
{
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
    if (m_content.isEmpty())
        return;
    const QString text = m_content;
    NotificationCenter::defaultCenter().post(Notifications::stompRunner, {{QStringLiteral("action"), QStringLiteral("run")}});

    MessageDTO message;
    message.identifier = QUuid::createUuid();
    message.message = text;
    message.createdAt = displayString(QDateTime::currentDateTime());
    message.fromAssistant = false;
    setContent(QString());
    StoreVM& store = StoreVM::shared();
    store.mutateMessages([&message](QList<MessageDTO>& messages) { messages.append(message); });
    // Tied to the state, not to this screen: typing comes on even when the screen has gone.
    QTimer::singleShot(typingDelayMs, &store, [&store] { store.setTyping(true); });
    ApiService::shared().sendAssistantMessage(text, {}, {});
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
