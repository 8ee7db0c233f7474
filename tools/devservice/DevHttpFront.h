#pragma once

#include "DevHttp.h"

#include <QAbstractHttpServer>
#include <functional>

class DevFailRules;
class DevJournal;
class QWebSocket;

// The HTTP side of the stand-in: turns each request into a DevHttpCall, applies the fail
// rules in force, hands the call to the service, writes the reply itself (so that it can be
// held back, cut off or left out), and logs and journals every request. A WebSocket upgrade
// on "/ws" goes to the push channel; an upgrade anywhere else is refused.
class DevHttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<DevHttpReply(const DevHttpCall&)>;
    // Tells how a request stands with its bearer token ("valid", "invalid" or "none"),
    // asked before the request is acted on.
    using AuthProbe = std::function<QString(const DevHttpCall&)>;
    using SocketSink = std::function<void(QWebSocket*)>;

    DevHttpFront(const DevFailRules& failRules, DevJournal& journal, QObject* parent = nullptr);

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setAuthProbe(AuthProbe probe) { m_authProbe = std::move(probe); }
    void setSocketSink(SocketSink sink) { m_socketSink = std::move(sink); }

    static DevHttpCall toCall(const QHttpServerRequest& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    bool isUpgrade(const QHttpServerRequest& request) const;
    void record(const DevHttpCall& call, const QString& auth, int status, const QString& note);

    const DevFailRules& m_failRules;
    DevJournal& m_journal;
    Handler m_handler;
    AuthProbe m_authProbe;
    SocketSink m_socketSink;
};
