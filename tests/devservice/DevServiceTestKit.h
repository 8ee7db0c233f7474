#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QWebSocket;

// Small clients of the stand-in for its tests: one HTTP call that waits for its reply, and a
// STOMP probe over a real QWebSocket with a parser of its own (independent of the app's).
namespace DevServiceTestKit {

struct HttpAnswer {
    int status = -1; // -1: no HTTP reply
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    qint64 elapsedMs = 0;

    QJsonValue json() const;
};

HttpAnswer call(QNetworkAccessManager& network, const QString& method, const QUrl& url,
                const QByteArray& body = {}, const QString& token = {},
                const QString& deviceId = QStringLiteral("test-device-1"));

// Signs in by the Google road (the stand-in accepts any credentials) and returns the token.
QString signIn(QNetworkAccessManager& network, const QString& baseUrl,
               const QString& deviceId = QStringLiteral("test-device-1"));

struct StompFrameSeen {
    QString command;
    QHash<QString, QString> headers; // first occurrence of each name
    QByteArray body;
};

class StompProbe : public QObject
{
    Q_OBJECT
public:
    StompProbe();
    ~StompProbe() override;

    bool open(const QUrl& url);
    // Opens and sends CONNECT; true once CONNECTED arrived.
    bool connectStomp(const QUrl& url);
    void send(const QByteArray& wire);
    void subscribe(const QString& destination, const QString& ack = QStringLiteral("auto"),
                   const QString& receipt = QString());

    // Waits for the first frame of this command after `from` frames; -1 when none came.
    int waitFor(const QString& command, int from = 0, int timeoutMs = 10000);
    bool waitClosed(int timeoutMs = 10000);

    QList<StompFrameSeen> frames;
    QList<QString> rawTexts;
    bool closed = false;
    QWebSocket* socket() const { return m_socket; }

private:
    QWebSocket* m_socket;
};

}
