/*
 * Keeps the process-wide online flag and signals only when a write changes it.
 */
#include "state/ChatChannelStatus.h"

ChatChannelStatus& ChatChannelStatus::shared()
{
    static ChatChannelStatus* instance = new ChatChannelStatus(); // lives until the process ends
    return *instance;
}

void ChatChannelStatus::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    Q_EMIT onlineChanged();
}
