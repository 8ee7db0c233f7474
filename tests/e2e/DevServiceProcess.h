#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// korvalent-devservice run as scripts/run runs it: a child process on free ports of
// 127.0.0.1 that writes its addresses to a ports file, takes console commands on standard
// input, and tells at "/devservice/journal" what it received. The program is the one that
// KORVALENT_DEVSERVICE_BIN names.
class DevServiceProcess
{
public:
    DevServiceProcess() = default;
    ~DevServiceProcess();
    DevServiceProcess(const DevServiceProcess&) = delete;
    DevServiceProcess& operator=(const DevServiceProcess&) = delete;

    // Starts it with these options on top of the port options and waits for its ports file.
    // False, with the reason in `error()`, when it does not come up within 30 s.
    bool start(const QStringList& options = {});
    // Asks it to quit (SIGTERM) and waits; a stand-in that does not go is killed.
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Addresses from its ports file.
    QString baseUrl() const { return m_ports.value(QStringLiteral("baseUrl")).toString(); }
    QString wsUrl() const { return m_ports.value(QStringLiteral("wsUrl")).toString(); }
    // Its configuration mirrors in order: ".../config/1", ".../config/2", ".../config/3".
    QStringList mirrors() const;

    // Types a console command (e.g. "fail 500:/api/v1/user/me") and waits until its log
    // shows that the command was taken.
    bool command(const QString& line, const QString& confirmation);

    // Everything it received so far: HTTP requests ("kind" "http": method, path, auth
    // "none"/"valid"/"invalid", status, body with secrets masked) and STOMP frames ("kind"
    // "stomp": command, headers), oldest first. Empty when it does not answer.
    QJsonArray journal() const;
    using Match = std::function<bool(const QJsonObject&)>;
    // The entries that match, optionally only those after the entry with this "seq".
    QList<QJsonObject> entries(const Match& match, qint64 afterSeq = 0) const;
    static Match http(const QString& method, const QString& path);
    static Match stomp(const QString& command);
    // The "seq" of the newest entry, 0 when there is none.
    qint64 lastSeq() const;

    // What it printed (its log), and the reason it could not start.
    QString output();
    QString error() const { return m_error; }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QJsonObject m_ports;
    QString m_output;
    QString m_error;
};
