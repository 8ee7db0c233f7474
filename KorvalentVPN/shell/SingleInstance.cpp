#include "SingleInstance.h"

#include "platform/Config.h"
#include "platform/ConsoleLog.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QByteArray raiseRequest = "raise\n";
constexpr int connectTimeoutMs = 1000;
// How often the running program checks that its socket still listens. Rare enough to cost
// nothing while idle; a second launch in between starts a second program at worst.
constexpr int watchIntervalMs = 60 * 1000;

quint64 inodeOf(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return 0;
    return quint64(info.st_ino);
}
}

SingleInstance::SingleInstance(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(maxPeers);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptPeers);
    m_watch.setInterval(watchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, &SingleInstance::checkServer);
}

SingleInstance::~SingleInstance()
{
    // The peers are children of the server; their timers are ours.
    qDeleteAll(m_peers);
}

bool SingleInstance::isPrivateFolder(const QString& dir, bool create)
{
    if (dir.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(dir);
    if (create)
        ::mkdir(path.constData(), 0700); // fails harmlessly when it exists
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

QString SingleInstance::defaultPath()
{
    const QString name = Config::instance().bundleId + QStringLiteral(".instance");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, false))
        return QDir(runtime).filePath(name);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    QDir().mkpath(cache);
    const QString own = QDir(cache).filePath(QStringLiteral("korvalent-vpn"));
    return isPrivateFolder(own, true) ? QDir(own).filePath(name) : QString();
}

bool SingleInstance::peerIsThisUser(qintptr socketDescriptor)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (socketDescriptor < 0 || getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return length == sizeof peer && peer.uid == getuid();
}

bool SingleInstance::claim()
{
    if (m_path.isEmpty()) {
        ConsoleLog::print(QStringLiteral("single instance: no private folder for the socket; running without it"));
        return true;
    }
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(connectTimeoutMs)) {
        if (peerIsThisUser(probe.socketDescriptor())) {
            probe.write(raiseRequest);
            probe.waitForBytesWritten(connectTimeoutMs);
            probe.disconnectFromServer();
            return false;
        }
        // Not ours, though in our private folder: it is not trusted, and it is replaced.
        probe.abort();
    }
    listen();
    return true;
}

bool SingleInstance::listen()
{
    m_server.close();
    // Nobody of ours answers: whatever is left at the path (a socket of a program that
    // crashed, a plain file) is stale.
    QFile::remove(m_path);
    if (!m_server.listen(m_path)) {
        ConsoleLog::print(QStringLiteral("single instance: cannot listen on %1: %2; running without it")
                              .arg(m_path, m_server.errorString()));
        m_inode = 0;
        m_watch.stop();
        return false;
    }
    m_inode = inodeOf(m_path);
    // Sticky, so that the periodic clean-up of the runtime folder leaves it alone.
    ::chmod(QFile::encodeName(m_path).constData(), S_ISVTX | S_IRUSR | S_IWUSR);
    m_watch.start();
    return true;
}

void SingleInstance::checkServer()
{
    if (!m_server.isListening() || inodeOf(m_path) != m_inode)
        listen();
}

void SingleInstance::acceptPeers()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (m_peers.size() >= maxPeers || !peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* timeout = new QTimer;
        timeout->setSingleShot(true);
        timeout->start(requestTimeoutMs);
        m_peers.insert(socket, timeout);
        connect(timeout, &QTimer::timeout, this, [this, socket] { dropPeer(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropPeer(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one request is known; anything else, or a longer line, ends the peer.
            if (!socket->canReadLine() && socket->bytesAvailable() < raiseRequest.size())
                return;
            const bool raise = socket->readLine(raiseRequest.size() + 1) == raiseRequest;
            dropPeer(socket);
            if (raise)
                Q_EMIT raiseRequested();
        });
    }
    checkServer();
}

void SingleInstance::dropPeer(QLocalSocket* socket)
{
    QTimer* timeout = m_peers.take(socket);
    if (!timeout)
        return;
    timeout->stop();
    timeout->deleteLater();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
