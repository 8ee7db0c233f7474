// Sending in the support chat against a local service: the message joins with its send time,
// takes the service's id once accepted, and a send that fails stops the typing indicator and
// is marked as not sent, ready to be sent again; signed out, nothing is sent or added.
#include "platform/NotificationCenter.h"
#include "screens/chat/AssistantVM.h"
#include "screens/chat/ChatMessagesModel.h"
#include "state/ChatOutbox.h"
#include "state/StoreVM.h"
#include "support/ApiTestBed.h"

#include <QDateTime>
#include <QTest>

class tst_ChatSend : public QObject
{
    Q_OBJECT

    ApiTestBed m_bed;
    static inline const QByteArray kPath = "/api/v1/assistant/send-message";

    static const MessageDTO& only()
    {
        return StoreVM::shared().messages().first();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_bed.reset());
        m_bed.signedIn(QStringLiteral("T1"));
        QVERIFY(m_bed.primeBaseAddress());
        StoreVM::shared().setMessages({});
        StoreVM::shared().setTyping(false);
    }

    // Stored in the service's own form (UTC, milliseconds, no zone), so the label under the
    // bubble is the time of sending and reads like the service's messages.
    void acceptedSendTakesTheServiceId()
    {
        m_bed.server.setReply("POST", kPath, {200, R"({"id":"srv-7","message":"hi","fromAssistant":false})"});
        AssistantVM vm;
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        vm.setContent(QStringLiteral("hi"));
        vm.sendMessage();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(StoreVM::shared().messages().size(), 1);
        const QString createdAt = only().createdAt.value_or(QString());
        QDateTime sent = QDateTime::fromString(createdAt, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        sent.setTimeSpec(Qt::UTC);
        QVERIFY2(sent.isValid() && sent >= before && sent <= after, qPrintable(createdAt));
        const QTime local = sent.toLocalTime().time();
        QCOMPARE(AssistantVM::clockTime(createdAt), local.toString(QStringLiteral("HH:mm")));

        QTRY_COMPARE(only().id, QStringLiteral("srv-7"));
        QVERIFY(!ChatOutbox::shared().isNotSent(only().identifier));
        QTRY_VERIFY(StoreVM::shared().typing());
        QCOMPARE(m_bed.server.requests("POST", kPath).first().header("Authorization"), "Bearer T1");
    }

    // No reply, an error status, a reply that is no message: the dots stop (and do not come
    // on later), the message is marked; sending it again that succeeds clears the mark.
    void failedSendIsMarkedAndCanBeSentAgain_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::newRow("error status") << TestHttpServer::Reply{500, R"({"error":"down"})"};
        QTest::newRow("refused") << TestHttpServer::Reply{403, "{}"};
        QTest::newRow("no reply") << TestHttpServer::Reply{200, {}, {}, 0, true};
        QTest::newRow("not a message") << TestHttpServer::Reply{200, "[1,2]"};
    }
    void failedSendIsMarkedAndCanBeSentAgain()
    {
        QFETCH(TestHttpServer::Reply, reply);
        m_bed.server.setReply("POST", kPath, reply);
        AssistantVM vm;
        ChatMessagesModel rows;
        vm.setContent(QStringLiteral("help"));
        StoreVM::shared().setTyping(true); // an earlier send still waits for its answer
        vm.sendMessage();
        QTRY_VERIFY(ChatOutbox::shared().isNotSent(only().identifier));
        QVERIFY(!StoreVM::shared().typing());
        QCOMPARE(rows.data(rows.index(0), ChatMessagesModel::NotSentRole).toBool(), true);
        QTest::qWait(AssistantVM::typingDelayMs + 200);
        QVERIFY(!StoreVM::shared().typing());
        QVERIFY(!only().id);

        m_bed.server.setReply("POST", kPath, {200, R"({"id":"srv-8","message":"help"})"});
        // (Qt may have sent a POST whose connection dropped once more by itself.)
        const qsizetype sends = m_bed.server.requests("POST", kPath).size();
        const QString identifier = only().identifier.toString(QUuid::WithoutBraces);
        vm.resend(identifier);
        QVERIFY(!ChatOutbox::shared().isNotSent(only().identifier));
        QCOMPARE(rows.data(rows.index(0), ChatMessagesModel::NotSentRole).toBool(), false);
        QTRY_COMPARE(only().id, QStringLiteral("srv-8"));
        QCOMPARE(StoreVM::shared().messages().size(), 1);
        QCOMPARE(m_bed.server.requests("POST", kPath).size(), sends + 1);
        QTRY_VERIFY(StoreVM::shared().typing());
        // A message that is not marked is not sent again.
        vm.resend(identifier);
        QTest::qWait(100);
        QCOMPARE(m_bed.server.requests("POST", kPath).size(), sends + 1);
    }

    // Signed out: the input says a sign-in is needed, and a send adds, posts and sends nothing.
    void signedOutSendsNothing()
    {
        StoreVM::shared().setAccessToken(QString());
        AssistantVM vm;
        QVERIFY(!vm.signedIn());
        int runs = 0;
        const auto observer = NotificationCenter::defaultCenter().observe(Notifications::stompRunner, this,
                                                                          [&runs](const Notification&) { ++runs; });
        vm.setContent(QStringLiteral("anyone?"));
        vm.sendMessage();
        disconnect(observer);
        QCOMPARE(runs, 0);
        QVERIFY(StoreVM::shared().messages().isEmpty());
        QCOMPARE(vm.content(), QStringLiteral("anyone?"));
        QTest::qWait(AssistantVM::typingDelayMs + 200);
        QVERIFY(!StoreVM::shared().typing());
        QVERIFY(m_bed.server.requests("POST", kPath).isEmpty());
    }
};

QTEST_MAIN(tst_ChatSend)
#include "tst_ChatSend.moc"
