#pragma once

#include "state/ServiceRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The support chat's list of messages as the program keeps it: oldest first, each service
// message (one with an `id`) once, and only the newest `maxMessages` in memory. Pushed messages,
// the reloaded history and the user's own sends all pass through here, so that a message the
// broker delivers again, or that arrives both pushed and in the history, is shown once.
namespace ChatHistory {

// The history page asks the service for up to 1000; the chat shows the newest few hundred.
inline constexpr qsizetype maxMessages = 300;

// Appends `message` unless a message with the same service id is already there (a delivery
// again); returns whether it was added. The oldest messages beyond maxMessages go.
bool append(QList<MessageDTO>& messages, const MessageDTO& message);

// Merges the service's history (oldest first) into the list: a message whose id is already
// there replaces it in place (its row keeps its identifier), one that is new
// joins; messages of the list that the history lacks stay (the user's unsent or unconfirmed
// sends, pushes newer than the page). The result is ordered by `createdAt` (messages without
// one last, ties in their earlier order) and capped at maxMessages.
void merge(QList<MessageDTO>& messages, const QList<MessageDTO>& history);

// The `createdAt` text of a message sent at `moment`, in the form the service's messages
// use: UTC, "yyyy-MM-ddTHH:mm:ss.zzz", no zone suffix.
QString createdAtText(const QDateTime& moment);

} // namespace ChatHistory
