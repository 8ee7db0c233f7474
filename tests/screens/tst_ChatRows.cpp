#include "ScreensFixture.h"

#include "platform/NotificationCenter.h"
#include "screens/chat/AssistantVM.h"
#include "screens/chat/ChatBubbleShape.h"
#include "screens/chat/ChatMessagesModel.h"
#include "state/ChatOutbox.h"
#include "shell/components/Dates.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

// The chat's pieces below the view: the bubble outline, the rows that follow StoreVM's
// messages, and the send action's effects on the state.
class tst_ChatRows : public QObject
{
    Q_OBJECT

    ScreensFixture m_fixture;

    static MessageDTO message(const QString& text, std::optional<bool> fromAssistant = std::nullopt)
    {
        MessageDTO m;
        m.identifier = QUuid::createUuid();
        m.message = text;
        m.fromAssistant = fromAssistant;
        return m;
    }

    static bool hasPoint(const QPainterPath& path, QPointF point)
    {
        for (int i = 0; i < path.elementCount(); ++i) {
            if (QPointF(path.elementAt(i)) == point)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void init() { m_fixture.start(); }
    void cleanup() { m_fixture.stop(); }

    // The tail's tip is the bottom corner on its side; the two outlines are mirror images; the
    // side without the tail has round corners, the tail's side an inset edge.
    void bubbleOutline()
    {
        const QSizeF size(120, 60);
        const QPainterPath left = ChatBubbleShape::path(size, ChatBubbleShape::Direction::left);
        const QPainterPath right = ChatBubbleShape::path(size, ChatBubbleShape::Direction::right);
        QVERIFY(hasPoint(left, QPointF(0, 60)));
        QVERIFY(hasPoint(right, QPointF(120, 60)));
        QCOMPARE(QPointF(left.elementAt(0)), QPointF(25, 60));
        QCOMPARE(QPointF(right.elementAt(0)), QPointF(25, 60));

        // Sample points off the outline's own coordinates, where "inside" is no question of rounding.
        for (qreal y = 0.25; y < 60; y += 1.5) {
            for (qreal x = 0.25; x < 120; x += 1.5)
                QVERIFY2(left.contains(QPointF(x, y)) == right.contains(QPointF(120 - x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
        QVERIFY(!left.contains(QPointF(119, 1)));   // round corner, top right
        QVERIFY(!left.contains(QPointF(119, 59)));  // round corner, bottom right
        QVERIFY(left.contains(QPointF(119, 30)));   // the full right edge
        QVERIFY(!left.contains(QPointF(3, 30)));    // the inset edge on the tail's side
        QVERIFY(left.contains(QPointF(5, 30)));
        QVERIFY(!left.contains(QPointF(5, 1)));     // its top corner is round too
        QVERIFY(left.contains(QPointF(60, 59.5)));  // the bottom edge closes the outline
    }

    void rowsFollowTheMessages()
    {
        StoreVM& store = StoreVM::shared();
        store.setMessages({message("a", true), message("b", false)});
        ChatMessagesModel model;
        QCOMPARE(model.rowCount(), 2);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // An answer after the shown ones: one row more, the others untouched.
        const MessageDTO answer = message("c");
        store.mutateMessages([&answer](QList<MessageDTO>& list) { list.append(answer); });
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(inserted.first().at(2).toInt(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.lastIdentifier(), answer.identifier.toString(QUuid::WithoutBraces));
        QCOMPARE(model.indexOf(answer.identifier.toString(QUuid::WithoutBraces)), 2);
        QCOMPARE(model.indexOf(QUuid::createUuid().toString()), -1);

        // An equal list changes nothing; a new history or the sign-out starts over.
        store.setMessages(store.messages());
        QCOMPARE(inserted.count() + reset.count(), 1);
        store.setMessages({message("other")});
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 1);
        store.setMessages({});
        QCOMPARE(reset.count(), 2);
        QCOMPARE(model.lastIdentifier(), QString());
    }

    void rowData_data()
    {
        QTest::addColumn<std::optional<bool>>("fromAssistant");
        QTest::addColumn<int>("side");
        QTest::newRow("assistant") << std::optional<bool>(true) << int(ChatMessagesModel::Side::left);
        QTest::newRow("user") << std::optional<bool>(false) << int(ChatMessagesModel::Side::right);
        QTest::newRow("neither") << std::optional<bool>() << int(ChatMessagesModel::Side::centre);
    }
    void rowData()
    {
        QFETCH(std::optional<bool>, fromAssistant);
        QFETCH(int, side);
        StoreVM::shared().setMessages({message("x", fromAssistant)});
        ChatMessagesModel model;
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, ChatMessagesModel::SideRole).toInt(), side);
        QCOMPARE(model.data(row, ChatMessagesModel::MessageRole).toString(), "x");
        QCOMPARE(model.data(row, ChatMessagesModel::HasCreatedAtRole).toBool(), false);
        QCOMPARE(model.data(model.index(1), ChatMessagesModel::MessageRole), QVariant());
    }

    // The channel is asked to run before the message joins; the user's message carries its
    // send time; the field empties.
    void sendMessageEffects()
    {
        StoreVM& store = StoreVM::shared();
        store.setAccessToken(QStringLiteral("T1"));
        AssistantVM vm;
        qsizetype messagesAtRun = -1;
        const auto observer = NotificationCenter::defaultCenter().observe(
            Notifications::stompRunner, this, [&](const Notification& n) {
                if (n.userInfo.value(QStringLiteral("action")) == QStringLiteral("run"))
                    messagesAtRun = store.messages().size();
            });
        vm.setContent(QStringLiteral(" hi "));
        vm.sendMessage();
        disconnect(observer);
        QCOMPARE(messagesAtRun, 0);
        QCOMPARE(vm.content(), QString());
        QCOMPARE(store.messages().size(), 1);
        const MessageDTO& sent = store.messages().first();
        QCOMPARE(sent.message, QStringLiteral(" hi "));
        QCOMPARE(sent.fromAssistant, false);
        QVERIFY(!sent.id && !sent.state && !sent.viewedByUser);
        QVERIFY(QDateTime::fromString(sent.createdAt.value_or(QString()), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).isValid());
        QVERIFY(!store.typing());
        // No service answers here: the send fails and the assistant does not start typing
        // (tst_ChatSend has the service).
        const QUuid identifier = sent.identifier;
        QTRY_VERIFY_WITH_TIMEOUT(ChatOutbox::shared().isNotSent(identifier), 15000);
        QTest::qWait(AssistantVM::typingDelayMs + 200);
        QVERIFY(!store.typing());
    }
};

QTEST_MAIN(tst_ChatRows)
#include "tst_ChatRows.moc"
