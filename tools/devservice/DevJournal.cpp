/*
 * Appends journal entries with a running seq number and keeps only the newest kMaxEntries.
 */
#include "DevJournal.h"

void DevJournal::add(QJsonObject entry)
{
    // seq keeps counting after trimming, so after 5001 adds the entries run from seq 2 to 5001.
    entry.insert(QStringLiteral("seq"), m_next++);
    m_entries.append(std::move(entry));
    // A long session keeps only the newest entries.
    if (m_entries.size() > kMaxEntries)
        m_entries.remove(0, m_entries.size() - kMaxEntries);
}

QJsonArray DevJournal::entries() const
{
    QJsonArray out;
    for (const QJsonObject& entry : m_entries)
        out.append(entry);
    return out;
}
