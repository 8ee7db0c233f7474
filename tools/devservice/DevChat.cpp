/*
 * Holds the support chat in memory, oldest first, seeded with five messages by reset. Every
 * message, seeded or new, is built by add, which stamps it with an id, a time and read flags. page
 * reverses the order so that entry 0 of page 0 is the newest message.
 */
#include "DevChat.h"

#include "DevCatalog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>
#include <algorithm>
#include <iterator>

namespace {
const char* const kAnswers[] = {
    "Thanks for writing! An operator has your message and will answer here shortly.",
    "If the connection does not come up, try switching the protocol in your profile.",
    "Could you tell us which country you were connecting to and roughly when?",
    "Done: we have checked that server and it is back to normal. Please try again.",
};
}

DevChat::DevChat()
{
    reset();
}

void DevChat::reset()
{
    m_messages.clear();
    m_nextAnswer = 0;
    // Offsets are seconds before now (three days down to just under two hours), so the seeded
    // history keeps its order and lies in the past.
    add(QStringLiteral("Hello! I am the Korvalent assistant. Ask me anything about your connection."), true, 3 * 86400);
    add(QStringLiteral("Hi, the Netherlands server was slow yesterday evening."), false, 2 * 86400 + 600);
    add(QStringLiteral("Sorry about that. We moved some load to new servers in Amsterdam; it should be faster now."), true, 2 * 86400);
    add(QStringLiteral("Great, thanks. Does the free plan include Georgia?"), false, 7200);
    add(QStringLiteral("Yes, Tbilisi is in the free list. Paid plans add 30 more countries."), true, 7100);
}

QJsonObject DevChat::add(const QString& text, bool fromAssistant, qint64 secondsAgo)
{
    const QJsonObject message{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("message"), text},
        {QStringLiteral("createdAt"), DevCatalog::timestamp(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo))},
        {QStringLiteral("state"), fromAssistant ? QStringLiteral("SENT") : QStringLiteral("DELIVERED")},
        {QStringLiteral("fromAssistant"), fromAssistant},
        {QStringLiteral("viewedByUser"), !fromAssistant || secondsAgo > 0},
    };
    m_messages.append(message);
    return message;
}

QJsonObject DevChat::addUserMessage(const QString& text)
{
    return add(text, false, 0);
}

QJsonObject DevChat::addAssistantMessage(const QString& text)
{
    if (!text.isEmpty())
        return add(text, true, 0);
    const QString answer = QString::fromUtf8(kAnswers[m_nextAnswer]);
    // The four canned answers repeat in turn; reset starts again at the first.
    m_nextAnswer = (m_nextAnswer + 1) % int(std::size(kAnswers));
    return add(answer, true, 0);
}

QJsonObject DevChat::page(int page, int pageSize) const
{
    const int total = int(m_messages.size());
    // Example: 12 messages, pageSize 5, page 2 gives first 10 and last 12, i.e. the two oldest
    // messages, with pageCount 3; a page past the end has empty data.
    const int first = std::min(total, page * pageSize);
    const int last = std::min(total, first + pageSize);
    QJsonArray data;
    for (int i = first; i < last; ++i)
        data.append(m_messages.at(total - 1 - i));
    return {{QStringLiteral("data"), data},
            {QStringLiteral("page"), page},
            {QStringLiteral("pageCount"), (total + pageSize - 1) / pageSize},
            {QStringLiteral("totalElements"), total}};
}
