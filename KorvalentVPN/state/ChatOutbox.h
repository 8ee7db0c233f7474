#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

// The user's chat messages whose send failed, by row identifier: the chat marks them as not
// sent and offers to send them again. Local to this run; a message leaves the set when it is
// sent again. One for the process, main thread only.
class ChatOutbox : public QObject
{
    Q_OBJECT
public:
    static ChatOutbox& shared();

    bool isNotSent(const QUuid& identifier) const { return m_notSent.contains(identifier); }
    void setNotSent(const QUuid& identifier, bool notSent);

Q_SIGNALS:
    void changed(const QUuid& identifier);

private:
    using QObject::QObject;
    QSet<QUuid> m_notSent;
};
