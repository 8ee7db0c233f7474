/*
 * Helpers for tests that talk to a running development service. call sends one HTTP request with
 * the device headers and an optional bearer token, then spins the event loop for up to 30 s until
 * the answer arrives. signIn posts a fixed sign-in body through call and returns the token from
 * the reply. StompProbe opens a WebSocket, records each text message both raw and parsed as a
 * STOMP frame, and lets tests wait for a given command or for the socket to close. All waits go
 * through QTest, so signals keep arriving while a test waits.
 */
#include "DevServiceTestKit.h"

#include "state/JsonDecoding.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

namespace DevServiceTestKit {

QJsonValue HttpAnswer::json() const
{
    // When Json::parse yields nothing, the result is Undefined, so a caller can tell an unparsable
    // body apart from a JSON null.
    return Json::parse(body).value_or(QJsonValue(QJsonValue::Undefined));
}

HttpAnswer call(QNetworkAccessManager& network, const QString& method, const QUrl& url,
                const QByteArray& body, const QString& token, const QString& deviceId)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-DEVICE", "LINUX");
    request.setRawHeader("X-DEVICE-ID", deviceId.toUtf8());
    request.setRawHeader("X-LOCALIZATION", "EN");
    // An empty token sends no Authorization header; signIn relies on this.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QElapsedTimer timer;
    timer.start();
    // sendCustomRequest accepts any verb, so a single helper covers GET, POST and the rest.
    QNetworkReply* reply = network.sendCustomRequest(request, method.toLatin1(), body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpAnswer answer;
    // On a time-out the reply is aborted and only error and elapsedMs are set; the other fields
    // keep HttpAnswer's defaults.
    if (!finished.wait(30000)) {
        reply->abort();
        answer.error = QNetworkReply::TimeoutError;
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // -1 means the reply carried no HTTP status, for instance when the connection failed.
        answer.status = status.isValid() ? status.toInt() : -1;
        answer.error = reply->error();
        answer.body = reply->readAll();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    }
    answer.elapsedMs = timer.elapsed();
    reply->deleteLater();
    return answer;
}

QString signIn(QNetworkAccessManager& network, const QString& baseUrl, const QString& deviceId)
{
    const QJsonObject body{{QStringLiteral("credentials"), QStringLiteral("google-user-1")},
                           {QStringLiteral("email"), QStringLiteral("tester@mail.example")},
                           {QStringLiteral("deviceId"), deviceId}};
    const HttpAnswer answer = call(network, QStringLiteral("POST"), QUrl(baseUrl + QStringLiteral("/api/v1/auth/google")),
                                   QJsonDocument(body).toJson(QJsonDocument::Compact), QString(), deviceId);
    // The result is empty when the body is not an object holding a string token.
    return answer.json().toObject().value(QStringLiteral("token")).toString();
}

namespace {
// Splits the text at the first blank line: the first line is the command, the later lines are
// name:value headers, and the rest is the body without its trailing NUL. For example,
// "MESSAGE\nid:1\n\nhi\0" gives command MESSAGE, header id=1 and body hi.
StompFrameSeen parseFrame(const QByteArray& wire)
{
    StompFrameSeen frame;
    const qsizetype headerEnd = wire.indexOf("\n\n");
    const QList<QByteArray> lines = wire.left(headerEnd < 0 ? wire.size() : headerEnd).split('\n');
    frame.command = QString::fromUtf8(lines.value(0));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon gives -1, so left(-1) and mid(0) both return the whole line,
        // which becomes both name and value.
        const QString name = QString::fromUtf8(lines[i].left(colon));
        // When a header repeats, its first value wins.
        if (!frame.headers.contains(name))
            frame.headers.insert(name, QString::fromUtf8(lines[i].mid(colon + 1)));
    }
    // Without a blank line the whole text is treated as the command and headers, and the body
    // stays empty.
    if (headerEnd >= 0) {
        frame.body = wire.mid(headerEnd + 2);
        if (frame.body.endsWith('\0'))
            frame.body.chop(1);
    }
    return frame;
}
}

StompProbe::StompProbe()
    : m_socket(new QWebSocket)
{
    // rawTexts and frames are appended together, so the same index refers to the same message in
    // both.
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        rawTexts.append(text);
        frames.append(parseFrame(text.toUtf8()));
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] { closed = true; });
}

StompProbe::~StompProbe()
{
    m_socket->abort();
    delete m_socket;
}

bool StompProbe::open(const QUrl& url)
{
    bool connected = false;
    // The lambda captures a local by reference, so the connection is removed before open returns.
    const auto connection = QObject::connect(m_socket, &QWebSocket::connected, this, [&connected] { connected = true; });
    // Resetting closed stops a close from an earlier socket from ending this wait at once.
    closed = false;
    m_socket->open(url);
    // A refused handshake ends in a close, which need not wait for the time-out.
    const bool settled = QTest::qWaitFor([&] { return connected || closed; }, 10000);
    QObject::disconnect(connection);
    // Succeeds only if the handshake completed within 10 s.
    return settled && connected;
}

bool StompProbe::connectStomp(const QUrl& url)
{
    if (!open(url))
        return false;
    // A CONNECT frame with no body: a blank line ends the headers, and a NUL ends the frame.
    send("CONNECT\naccept-version:1.1,1.2\n\n" + QByteArray(1, '\0'));
    return waitFor(QStringLiteral("CONNECTED")) >= 0;
}

void StompProbe::send(const QByteArray& wire)
{
    m_socket->sendTextMessage(QString::fromUtf8(wire));
}

void StompProbe::subscribe(const QString& destination, const QString& ack, const QString& receipt)
{
    // The subscription id is the destination itself, so each destination gets one id.
    QByteArray wire = "SUBSCRIBE\ndestination:" + destination.toUtf8() + "\nid:" + destination.toUtf8()
        + "\nack:" + ack.toUtf8() + '\n';
    if (!receipt.isEmpty())
        wire += "receipt:" + receipt.toUtf8() + '\n';
    send(wire + '\n' + '\0');
}

int StompProbe::waitFor(const QString& command, int from, int timeoutMs)
{
    int found = -1;
    const bool seen = QTest::qWaitFor(
        [&] {
            // The search starts at from, so callers can skip frames they have already seen; it
            // returns the first matching index, or -1 after the time-out.
            for (int i = from; i < frames.size(); ++i) {
                if (frames[i].command == command) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return seen ? found : -1;
}

bool StompProbe::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return closed; }, timeoutMs);
}

}
