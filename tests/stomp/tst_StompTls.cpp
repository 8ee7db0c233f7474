/*
 * Tests STOMP over TLS against a FakeStompBroker serving a certificate from TestCertificates.
 * initTestCase generates the certificates in a temporary folder and trusts the test CA for the
 * process. Each test then builds its own broker and client. A self-signed server certificate must
 * produce one socket error at the delegate and leave the broker with no frames. A CA-signed
 * certificate sent with its chain must carry a full session, with a subscription made from the
 * delegate's connect hook and a delivered message.
 */
#include "StompTestKit.h"

#include "platform/NetworkReachability.h"
#include "support/FakeStompBroker.h"
#include "support/TestCertificates.h"

#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

// "wss": the broker's certificate decides. One from a CA the client trusts is accepted; a
// self-signed one is refused, and the refusal reaches the delegate as a socket error.
class tst_StompTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestCertificates m_certificates;
    RecordingDelegate m_delegate;

    // The broker's TLS settings: the given leaf, an optional chain, and the key. VerifyNone keeps
    // the broker from asking the client for a certificate.
    QSslConfiguration serverTls(const QSslCertificate& certificate, const QSslKey& key,
                                const QList<QSslCertificate>& chain = {})
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        if (!chain.isEmpty())
            tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetworkReachability::setFactory([](QObject* parent) { return new ManualNetworkReachability(parent); });
        QVERIFY(m_dir.isValid());
        QString error;
        // On failure the generator's error text becomes the failure message.
        QVERIFY2(m_certificates.generate(m_dir.path(), &error), qPrintable(error));
        // Trusting the test CA must not make a self-signed certificate acceptable.
        TestCertificates::trustCa(m_certificates.ca);
    }

    // A fresh recorder, so that each test sees only its own delegate calls.
    void init() { m_delegate = RecordingDelegate(); }

    void selfSignedIsRefused()
    {
        FakeStompBroker broker;
        // Port 0 together with a TLS configuration; the next line checks that this yields a "wss"
        // URL.
        QVERIFY(broker.listen(0, serverTls(m_certificates.selfSigned, m_certificates.selfSignedKey)));
        QCOMPARE(broker.url().scheme(), "wss");
        LogCapture log;
        StompClient client(broker.url());
        client.setEnableLogging(true);
        client.setDelegate(&m_delegate);
        client.connect("1.1,1.2", false, 5);
        // Exactly one delegate call: a full socket error with no receipt, marked as coming from
        // the socket.
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.calls, QStringList{"error Socket Error full:yes receipt:none fromSocket"},
                                  10000);
        QCOMPARE(client.status(), StompConnectionStatus::socketDisconnected);
        // The broker counts no connection, so the refused handshake never became a session.
        QCOMPARE(broker.connectionCount(), 0);
        QCOMPARE(log.levels.last(), "SOCKET ERROR");
        QVERIFY(broker.frames().isEmpty());
    }

    void trustedCaIsAccepted()
    {
        FakeStompBroker broker;
        QVERIFY(broker.listen(0, serverTls(m_certificates.server, m_certificates.serverKey,
                                           m_certificates.serverChain())));
        StompClient client(broker.url());
        client.setDelegate(&m_delegate);
        // Subscribes only once the STOMP session is up (toStomp), so the broker sees CONNECT first
        // and SUBSCRIBE second.
        m_delegate.onConnectHook = [](StompClient& c, StompConnectType type) {
            if (type == StompConnectType::toStomp)
                c.subscribe("/topic/qrauth/response/q1", StompAckMode::clientIndividual);
        };
        client.connect("1.1,1.2", false, 5);
        QTRY_COMPARE_WITH_TIMEOUT(broker.commands(), (QStringList{"CONNECT", "SUBSCRIBE"}), 10000);
        QVERIFY(client.isConnected());
        broker.sendMessage("/topic/qrauth/response/q1", "{\"token\":\"t\"}");
        // The first message the broker sends carries the id message-1.
        QTRY_COMPARE(m_delegate.calls.last(),
                     "message text:{\"token\":\"t\"} id:message-1 dest:/topic/qrauth/response/q1");
    }
};

QTEST_GUILESS_MAIN(tst_StompTls)
#include "tst_StompTls.moc"
