#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>

class QUdpSocket;

// A DNS stand-in for tests and benchmarks that run with their own resolver configuration
// (a private namespace whose resolv.conf names 127.0.0.1). It answers every question after a
// set delay: an A question for a known name with its address, any other question for a known
// name with no data, a question for an unknown name with "no such name"; a name marked silent
// is never answered. Lives on the thread that calls listen().
class LocalDnsServer : public QObject
{
public:
    explicit LocalDnsServer(std::chrono::milliseconds delay, QObject* parent = nullptr);

    void add(const QString& name, const QHostAddress& ipv4);
    void addSilent(const QString& name);
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 53);

    // Questions received so far; readable from any thread.
    int questions() const { return m_questions.load(); }

private:
    void readPending();
    QByteArray answer(const QByteArray& query) const;

    std::chrono::milliseconds m_delay;
    QHash<QString, QHostAddress> m_names;
    QSet<QString> m_silent;
    QUdpSocket* m_socket = nullptr;
    std::atomic<int> m_questions{0};
};
