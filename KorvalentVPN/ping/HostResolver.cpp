/*
 * Turns host text into the bytes of a sockaddr_in for its first IPv4 address. Empty text, text
 * with a NUL and a dotted quad are answered before lookup returns. Any other name goes to a
 * PendingLookup, which starts a Qt host lookup and a single-shot timer side by side. Whichever
 * ends first calls finish, which hands the result to the callback once and schedules the object's
 * deletion.
 */
#include "ping/HostResolver.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

QByteArray socketAddress(in_addr address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
}

// Maps the three Qt lookup outcomes to PingError kinds, then takes the first IPv4 entry in Qt's
// order. A name with only IPv6 addresses gives hostNotFound.
Fallible<QByteArray> firstIpv4(const QHostInfo& info)
{
    switch (info.error()) {
    case QHostInfo::NoError:
        break;
    case QHostInfo::HostNotFound:
        return PingError::of(PingError::Kind::addressLookupError);
    case QHostInfo::UnknownError:
        return PingError::of(PingError::Kind::unknownHostError);
    }
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            in_addr a{};
            // toIPv4Address gives host byte order; htonl turns it into the network order that
            // sin_addr holds.
            a.s_addr = htonl(address.toIPv4Address());
            return socketAddress(a);
        }
    }
    return PingError::of(PingError::Kind::hostNotFound);
}

// One lookup in flight: its time-out and its answer, whichever comes first, end it.
class PendingLookup : public QObject
{
public:
    PendingLookup(const QString& host, std::chrono::milliseconds timeout, HostResolver::Done done)
        : m_done(std::move(done))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The lookup thread may stay busy with the name; its answer is no longer wanted.
            QHostInfo::abortHostLookup(m_id);
            finish(PingError::of(PingError::Kind::addressLookupError));
        });
        m_timer.start(timeout);
        m_id = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) { finish(firstIpv4(info)); });
    }

private:
    void finish(const Fallible<QByteArray>& result)
    {
        // An empty m_done marks the lookup as already ended, so whichever of answer and time-out
        // comes second does nothing.
        if (!m_done)
            return;
        m_timer.stop();
        // The callback is taken out before it runs, and deletion is only queued, so the object
        // outlives this call and a later finish finds m_done empty.
        const HostResolver::Done done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(result);
    }

    HostResolver::Done m_done;
    QTimer m_timer;
    int m_id = -1;
};

} // namespace

void HostResolver::lookup(const QString& host, std::chrono::milliseconds timeout, Done done)
{
    if (host.isEmpty() || host.contains(QChar(0))) {
        done(PingError::of(PingError::Kind::addressLookupError)); // no such name exists
        return;
    }
    in_addr literal{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &literal) == 1) {
        done(socketAddress(literal));
        return;
    }
    new PendingLookup(host, timeout, std::move(done)); // deletes itself when it ends
}
