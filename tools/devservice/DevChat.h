#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The support chat of the one account: a history that the user's messages and the assistant's
// answers are added to, served newest first in pages.
class DevChat
{
public:
    DevChat();

    // A page of the history, newest message first, with its paging counts.
    QJsonObject page(int page, int pageSize) const;

    // Adds the user's message and returns it.
    QJsonObject addUserMessage(const QString& text);
    // Adds an answer of the assistant: the given text, or the next canned answer.
    QJsonObject addAssistantMessage(const QString& text = QString());

    // Back to the history a new account starts with.
    void reset();

    int size() const { return int(m_messages.size()); }

    static constexpr int kMaxMessageLength = 4000;

private:
    QJsonObject add(const QString& text, bool fromAssistant, qint64 secondsAgo);

    QList<QJsonObject> m_messages; // oldest first
    int m_nextAnswer = 0;
};
