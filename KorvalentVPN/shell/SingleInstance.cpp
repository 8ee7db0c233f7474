#include "SingleInstance.h"

#include "platform/Config.h"

#include <QLocalSocket>
#include <unistd.h>

namespace {
const QByteArray raiseRequest = "raise\n";
constexpr int timeoutMs = 1000;
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one request is known; anything else is ignored.
                if (socket->canReadLine() && socket->readLine(64) == raiseRequest)
                    Q_EMIT raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::defaultName()
{
    return Config::instance().bundleId + QStringLiteral(".instance-") + QString::number(getuid());
}

bool SingleInstance::claim()
{
    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(timeoutMs)) {
        probe.write(raiseRequest);
        probe.waitForBytesWritten(timeoutMs);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket file left by a program that crashed is stale.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_name);
    return true;
}
