/*
 * Applies the chat list's rules: append skips a repeated service id, merge folds a history page in
 * by id and reorders by createdAt, and both trim to maxMessages.
 */
#include "state/ChatHistory.h"

#include <QHash>
#include <algorithm>

namespace ChatHistory {
namespace {
// Removes from the front, so with 305 messages the first 5 go and 300 remain.
void trim(QList<MessageDTO>& messages)
{
    if (messages.size() > maxMessages)
        messages.remove(0, messages.size() - maxMessages);
}
}

bool append(QList<MessageDTO>& messages, const MessageDTO& message)
{
    // A message without a service id is never taken for a repeat, so each such send is appended.
    if (message.id) {
        for (const MessageDTO& m : std::as_const(messages)) {
            if (m.id == message.id)
                return false;
        }
    }
    messages.append(message);
    trim(messages);
    return true;
}

void merge(QList<MessageDTO>& messages, const QList<MessageDTO>& history)
{
    // Maps each service id to its row and grows as history messages join, so an id repeated within
    // one page updates the row just appended instead of adding a second.
    QHash<QString, qsizetype> byId;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id)
            byId.insert(*messages.at(i).id, i);
    }
    for (const MessageDTO& incoming : history) {
        const auto known = incoming.id ? byId.constFind(*incoming.id) : byId.cend();
        if (known == byId.cend()) {
            if (incoming.id)
                byId.insert(*incoming.id, messages.size());
            messages.append(incoming);
            continue;
        }
        MessageDTO& kept = messages[known.value()];
        // The row keeps its own identifier, so anything keyed by it still finds the row after the
        // replacement.
        const QUuid identifier = kept.identifier;
        kept = incoming;
        kept.identifier = identifier;
    }
    // The sort is stable, so messages without createdAt stay last in their order and equal times
    // keep theirs; times compare as text, which follows time order for the fixed UTC form.
    std::stable_sort(messages.begin(), messages.end(), [](const MessageDTO& a, const MessageDTO& b) {
        if (!a.createdAt || !b.createdAt)
            return a.createdAt.has_value() && !b.createdAt.has_value();
        return *a.createdAt < *b.createdAt;
    });
    trim(messages);
}

QString createdAtText(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace ChatHistory
