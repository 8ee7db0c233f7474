// The client against a real, standards-following broker, for a manual check: it runs only when
// KORVALENT_LIVE_STOMP_URL names the broker's WebSocket on 127.0.0.1 (for instance RabbitMQ's
// web-STOMP plugin, "ws://127.0.0.1:15674/ws"), and skips otherwise. It uses queues of its own
// ("/queue/korvalent-live-*") and leaves them empty.
#include "StompTestKit.h"

#include "platform/NetworkReachability.h"

#include <QTest>
#include <QUuid>

class tst_StompLiveBroker : public QObject
{
    Q_OBJECT

    QUrl m_url;

    struct Peer {
        RecordingDelegate delegate;
        std::unique_ptr<StompClient> client;
        explicit Peer(const QUrl& url)
            : client(std::make_unique<StompClient>(url))
        {
            client->setDelegate(&delegate);
        }
        ~Peer() { client->setDelegate(nullptr); }
        bool up(bool autoReconnect = false)
        {
            client->connect(QStringLiteral("1.1,1.2"), autoReconnect, 5);
            return QTest::qWaitFor([this] { return client->isConnected(); }, 10000);
        }
        QStringList messages() const { return delegate.calls.filter(QStringLiteral("message ")); }
    };

private Q_SLOTS:
    void initTestCase()
    {
        m_url = QUrl(qEnvironmentVariable("KORVALENT_LIVE_STOMP_URL"));
        if (m_url.isEmpty())
            QSKIP("KORVALENT_LIVE_STOMP_URL names no broker");
        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
    }

    // Acknowledged in the negotiated version's form, the broker holds nothing back and
    // delivers nothing again to the next session.
    void acknowledgedMessagesAreNotDeliveredAgain()
    {
        const QString queue = QStringLiteral("/queue/korvalent-live-ack");
        Peer sender(m_url), receiver(m_url);
        QVERIFY(sender.up());
        QVERIFY(receiver.up());
        receiver.client->subscribe(queue, StompAckMode::clientIndividual);
        QTest::qWait(500); // leftovers of an earlier run arrive (and are acknowledged) now
        receiver.delegate.calls.clear();
        for (int i = 0; i < 3; ++i)
            sender.client->send(queue, QStringLiteral("live %1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.messages().size(), 3, 10000);
        QTest::qWait(500); // the ACKs reach the broker

        receiver.client->disconnect(true);
        QTRY_COMPARE(receiver.client->status(), StompConnectionStatus::socketDisconnected);
        receiver.delegate.calls.clear();
        QVERIFY(receiver.up());
        receiver.client->subscribe(queue, StompAckMode::clientIndividual);
        sender.client->send(queue, QStringLiteral("marker"));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.messages().size(), 1, 10000);
        QVERIFY2(receiver.messages().first().contains(QStringLiteral("text:marker")), qPrintable(receiver.messages().join('\n')));
        QTest::qWait(1000);
        QCOMPARE(receiver.messages().size(), 1);
    }

    // An ERROR (a destination the broker refuses) ends the session; with automatic
    // reconnection the client opens a fresh socket and is connected again.
    void errorEndsTheSessionAndAFreshOneFollows()
    {
        Peer peer(m_url);
        QVERIFY(peer.up(true));
        peer.client->subscribe(QStringLiteral("/no-such-kind/x"), StompAckMode::auto_);
        QTRY_VERIFY_WITH_TIMEOUT(!peer.delegate.calls.filter(QStringLiteral("fromStomp")).isEmpty(), 10000);
        QTRY_COMPARE(peer.client->status(), StompConnectionStatus::socketDisconnected);
        QVERIFY(peer.client->isReconnectScheduled());
        QTRY_VERIFY_WITH_TIMEOUT(peer.client->isConnected(), 15000);
        QCOMPARE(peer.delegate.calls.filter(QStringLiteral("connect toStomp")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_StompLiveBroker)
#include "tst_StompLiveBroker.moc"
