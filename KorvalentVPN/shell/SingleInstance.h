#pragma once

#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTimer>

class QLocalSocket;

// One running program per user: the first launch listens on a local socket in a folder only
// this user may enter; a later launch finds it, asks it to show itself and ends.
//
// Nothing on the socket is trusted on its name alone: a launch raises a program only when
// the socket's peer runs as the same user, and the running program takes requests only from
// peers of its own user. A peer that does not send its request within a second is dropped,
// and at most maxPeers are served at once. If the listening socket stops (it could not
// accept, or its file was removed), the program listens again. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxPeers = 4;
    static constexpr int requestTimeoutMs = 1000;

    // `path` is the socket file's full path; defaultPath() is per user and per application id.
    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in $XDG_RUNTIME_DIR when that is this user's private folder (owned by the
    // user, no access for others), else in a private folder under the user's cache folder,
    // made with mode 0700 when missing. Empty when neither is private.
    static QString defaultPath();
    // Whether `dir` is a folder (not a link) owned by this user that nobody else may enter;
    // with `create`, a missing one is made with mode 0700 first.
    static bool isPrivateFolder(const QString& dir, bool create);
    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsThisUser(qintptr socketDescriptor);

    // True when this process is the first: it listens from now on (or could not, and runs on
    // without the guard, saying so). False when another program of this user runs: it has
    // been asked to raise its interface.
    bool claim();
    bool isListening() const { return m_server.isListening(); }
    QString path() const { return m_path; }

Q_SIGNALS:
    // A later launch asked the running program to show its interface.
    void raiseRequested();

private:
    bool listen();
    void acceptPeers();
    void dropPeer(QLocalSocket* socket);
    // Listens again when the socket stopped or its file is no longer the one it made.
    void checkServer();

    QString m_path;
    QLocalServer m_server;
    QHash<QLocalSocket*, QTimer*> m_peers;
    QTimer m_watch;
    quint64 m_inode = 0;
};
