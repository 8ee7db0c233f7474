/*
 * Mirrors StoreVM's message list as a QML list model. It keeps its own copy and follows
 * messagesChanged with row inserts when the change only appends, and a full reset otherwise. When
 * ChatOutbox reports an identifier, the model refreshes that message's not-sent role.
 */
#include "ChatMessagesModel.h"

#include "state/ChatOutbox.h"
#include "state/StoreVM.h"

#include <QUuid>

ChatMessagesModel::ChatMessagesModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_rows(StoreVM::shared().messages())
{
    connect(&StoreVM::shared(), &StoreVM::messagesChanged, this, &ChatMessagesModel::follow);
    // Every row carrying the identifier is signalled; nothing happens when none does.
    connect(&ChatOutbox::shared(), &ChatOutbox::changed, this, [this](const QUuid& identifier) {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).identifier == identifier)
                Q_EMIT dataChanged(index(int(i)), index(int(i)), {NotSentRole});
        }
    });
}

ChatMessagesModel::Side ChatMessagesModel::side(const MessageDTO& message)
{
    // fromAssistant absent gives centre, true gives left, and false gives right.
    if (!message.fromAssistant)
        return Side::centre;
    return *message.fromAssistant ? Side::left : Side::right;
}

QString ChatMessagesModel::lastIdentifier() const
{
    return m_rows.isEmpty() ? QString() : m_rows.last().identifier.toString(QUuid::WithoutBraces);
}

int ChatMessagesModel::indexOf(const QString& identifier) const
{
    const QUuid wanted(identifier);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).identifier == wanted)
            return int(i);
    }
    // Text that is not a UUID becomes the null UUID, which matches only a row whose identifier is
    // null.
    return -1;
}

void ChatMessagesModel::follow()
{
    const QList<MessageDTO>& next = StoreVM::shared().messages();
    // Trace with held [a, b]: next [a, b, c] inserts row 2 only; next [b, c] resets, since a ≠ b;
    // next [a] resets, because it is shorter.
    bool onlyAppended = next.size() >= m_rows.size();
    for (qsizetype i = 0; onlyAppended && i < m_rows.size(); ++i)
        onlyAppended = next.at(i).identifier == m_rows.at(i).identifier;

    if (onlyAppended) {
        // Same identifiers and the same count: nothing is emitted and the held copy is kept.
        if (next.size() == m_rows.size())
            return;
        // The begin call must come before m_rows changes, as Qt's model contract requires.
        beginInsertRows({}, int(m_rows.size()), int(next.size()) - 1);
        m_rows = next;
        endInsertRows();
    } else {
        beginResetModel();
        m_rows = next;
        endResetModel();
    }
    // Emitted after both inserts and resets, even a reset that keeps the size.
    Q_EMIT countChanged();
}

int ChatMessagesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatMessagesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MessageDTO& m = m_rows.at(index.row());
    switch (role) {
    case IdentifierRole:
        return m.identifier.toString(QUuid::WithoutBraces);
    case MessageRole:
        return m.message.value_or(QString());
    case CreatedAtRole:
        return m.createdAt.value_or(QString());
    case HasCreatedAtRole:
        return m.createdAt.has_value();
    case SideRole:
        return int(side(m));
    case NotSentRole:
        // Read live from ChatOutbox rather than from the held copy, so the outbox's changed signal
        // alone keeps it current.
        return ChatOutbox::shared().isNotSent(m.identifier);
    }
    return {};
}

QHash<int, QByteArray> ChatMessagesModel::roleNames() const
{
    return {{IdentifierRole, "identifier"},
            {MessageRole, "message"},
            {CreatedAtRole, "createdAt"},
            {HasCreatedAtRole, "hasCreatedAt"},
            {SideRole, "side"},
            {NotSentRole, "notSent"}};
}
