#pragma once

#include "state/ServiceRecords.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The rows of the support chat: StoreVM::messages, one row per message, oldest first.
//
// It follows every change of the messages. A change that only adds messages after the ones
// shown (a send, a pushed answer) inserts rows, so the rows already built stay as they are;
// any other change (a new history, the sign-out) resets the model. A message marked as not
// sent, or sent again, updates its row. Main thread only.
class ChatMessagesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // Where a message's row sits: the assistant's at the left, the user's at the right, one
    // that names neither in the middle.
    enum class Side { left, right, centre };
    Q_ENUM(Side)

    enum Role { IdentifierRole = Qt::UserRole + 1, MessageRole, CreatedAtRole, HasCreatedAtRole, SideRole, NotSentRole };

    explicit ChatMessagesModel(QObject* parent = nullptr);

    static Side side(const MessageDTO& message);

    int count() const { return int(m_rows.size()); }
    // The identifier of the last row, the empty text when there is none.
    Q_INVOKABLE QString lastIdentifier() const;
    // The row of the message with this identifier, -1 when none has it.
    Q_INVOKABLE int indexOf(const QString& identifier) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void follow();

    QList<MessageDTO> m_rows;
};
