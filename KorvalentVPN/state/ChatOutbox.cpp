/*
 * Holds the failed sends by row identifier and signals that identifier only when its membership
 * actually changes.
 */
#include "state/ChatOutbox.h"

ChatOutbox& ChatOutbox::shared()
{
    static ChatOutbox* instance = new ChatOutbox(); // lives until the process ends
    return *instance;
}

void ChatOutbox::setNotSent(const QUuid& identifier, bool notSent)
{
    // Repeated marks with the same state emit nothing.
    if (notSent == m_notSent.contains(identifier))
        return;
    if (notSent)
        m_notSent.insert(identifier);
    else
        m_notSent.remove(identifier);
    Q_EMIT changed(identifier);
}
