// The chat's list of messages: each service message once, merged histories in time order,
// the user's unsent messages kept, and only the newest few hundred in memory.
#include "state/ChatHistory.h"

#include <QTest>
#include <QUuid>

namespace {
MessageDTO message(const QString& text, std::optional<QString> id, std::optional<QString> createdAt = std::nullopt)
{
    MessageDTO m;
    m.identifier = QUuid::createUuid();
    m.id = std::move(id);
    m.message = text;
    m.createdAt = std::move(createdAt);
    return m;
}

QStringList texts(const QList<MessageDTO>& messages)
{
    QStringList list;
    for (const MessageDTO& m : messages)
        list << m.message.value_or(QString());
    return list;
}
}

class tst_ChatHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendShowsEachServiceMessageOnce()
    {
        QList<MessageDTO> list;
        QVERIFY(ChatHistory::append(list, message("a", "1")));
        QVERIFY(!ChatHistory::append(list, message("a again", "1")));
        QVERIFY(ChatHistory::append(list, message("local", std::nullopt)));
        QVERIFY(ChatHistory::append(list, message("local", std::nullopt))); // no id: never the same
        QCOMPARE(texts(list), (QStringList{"a", "local", "local"}));
    }

    void onlyTheNewestAreKept()
    {
        QList<MessageDTO> list;
        for (int i = 0; i < ChatHistory::maxMessages + 5; ++i)
            ChatHistory::append(list, message(QString::number(i), QString::number(i)));
        QCOMPARE(list.size(), ChatHistory::maxMessages);
        QCOMPARE(list.first().message, QStringLiteral("5"));
        QCOMPARE(list.last().message, QString::number(ChatHistory::maxMessages + 4));

        QList<MessageDTO> history;
        for (int i = 0; i < 1000; ++i)
            history << message(QString::number(i), QStringLiteral("h%1").arg(i),
                               QStringLiteral("2024-01-01T00:%1:%2.000").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')));
        QList<MessageDTO> merged;
        ChatHistory::merge(merged, history);
        QCOMPARE(merged.size(), ChatHistory::maxMessages);
        QCOMPARE(merged.last().message, QStringLiteral("999"));
    }

    // What the list holds, the history the service gives, what the chat shows afterwards.
    void merge_data()
    {
        QTest::addColumn<QList<MessageDTO>>("kept");
        QTest::addColumn<QList<MessageDTO>>("history");
        QTest::addColumn<QStringList>("shown");
        const QString t1 = "2024-03-05T10:00:01.000", t2 = "2024-03-05T10:00:02.000", t3 = "2024-03-05T10:00:03.000";
        QTest::newRow("first load") << QList<MessageDTO>{} << QList<MessageDTO>{message("a", "1", t1), message("b", "2", t2)}
                                    << QStringList{"a", "b"};
        QTest::newRow("pushed while down joins in time order")
            << QList<MessageDTO>{message("a", "1", t1), message("c", "3", t3)}
            << QList<MessageDTO>{message("a", "1", t1), message("b", "2", t2), message("c", "3", t3)}
            << QStringList{"a", "b", "c"};
        QTest::newRow("a message already shown is not doubled, its text follows the service")
            << QList<MessageDTO>{message("a", "1", t1)} << QList<MessageDTO>{message("a edited", "1", t1)}
            << QStringList{"a edited"};
        QTest::newRow("the user's unsent message stays, in time order")
            << QList<MessageDTO>{message("a", "1", t1), message("mine", std::nullopt, t3)}
            << QList<MessageDTO>{message("a", "1", t1), message("b", "2", t2)} << QStringList{"a", "b", "mine"};
        QTest::newRow("without a time: last, in their order")
            << QList<MessageDTO>{message("x", std::nullopt), message("a", "1", t2)}
            << QList<MessageDTO>{message("b", "2", t1)} << QStringList{"b", "a", "x"};
    }
    void merge()
    {
        QFETCH(QList<MessageDTO>, kept);
        QFETCH(QList<MessageDTO>, history);
        QFETCH(QStringList, shown);
        QList<MessageDTO> list = kept;
        ChatHistory::merge(list, history);
        QCOMPARE(texts(list), shown);
        // A row that was already there keeps its identity and its local mark.
        for (const MessageDTO& before : kept) {
            const auto it = std::find_if(list.cbegin(), list.cend(), [&](const MessageDTO& m) { return m.identifier == before.identifier; });
            QVERIFY(it != list.cend());
        }
    }
};

QTEST_GUILESS_MAIN(tst_ChatHistory)
#include "tst_ChatHistory.moc"
