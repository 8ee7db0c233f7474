#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// What the stand-in received, in order: one entry per HTTP request and per STOMP frame, with
// secrets masked. Tests and scripts read it at "/devservice/journal".
class DevJournal
{
public:
    void add(QJsonObject entry);
    QJsonArray entries() const;
    int size() const { return int(m_entries.size()); }

    static constexpr int kMaxEntries = 5000;

private:
    QList<QJsonObject> m_entries;
    qint64 m_next = 1;
};
