/*
 * Answers DNS queries over UDP. readPending takes each datagram, answer builds a reply from the
 * query's own header and question, and a timer sends that reply back to the sender after the
 * configured delay. Names given to add and addSilent are stored lowercased and compared with the
 * lowercased question name, so matching ignores case.
 */
#include "LocalDnsServer.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace {
constexpr int headerSize = 12;
constexpr quint16 typeA = 1;
constexpr quint16 rcodeNoSuchName = 3;
}

LocalDnsServer::LocalDnsServer(std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent), m_delay(delay)
{
}

void LocalDnsServer::add(const QString& name, const QHostAddress& ipv4)
{
    m_names.insert(name.toLower(), ipv4);
}

void LocalDnsServer::addSilent(const QString& name)
{
    m_silent.insert(name.toLower());
}

bool LocalDnsServer::listen(const QHostAddress& address, quint16 port)
{
    m_socket = new QUdpSocket(this);
    connect(m_socket, &QUdpSocket::readyRead, this, &LocalDnsServer::readPending);
    return m_socket->bind(address, port);
}

void LocalDnsServer::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram query = m_socket->receiveDatagram();
        // Counted before parsing, so malformed and silent queries count too.
        ++m_questions;
        const QByteArray reply = answer(query.data());
        if (reply.isEmpty())
            continue;
        // Each reply has its own timer, so replies to several queries can be waiting at once.
        QTimer::singleShot(m_delay, this, [this, reply, to = query.senderAddress(), port = query.senderPort()] {
            m_socket->writeDatagram(reply, to, port);
        });
    }
}

// The reply to one query; empty when it is not answered.
QByteArray LocalDnsServer::answer(const QByteArray& query) const
{
    // Under 12 bytes there is no whole header; only a query that carries exactly one question is
    // answered.
    if (query.size() < headerSize || qFromBigEndian<quint16>(query.constData() + 4) != 1)
        return {};
    // The question's name: length-prefixed labels up to an empty one.
    QStringList labels;
    qsizetype at = headerSize;
    while (at < query.size() && query[at] != 0) {
        const int length = quint8(query[at]);
        // A label must leave at least one byte after it; a length over 63 ends parsing without an
        // answer.
        if (length > 63 || at + 1 + length >= query.size())
            return {};
        labels << QString::fromLatin1(query.mid(at + 1, length)).toLower();
        at += 1 + length;
    }
    // For example, "a.b" is 1 'a' 1 'b' 0 from offset 12, so at stops at 16 on the empty label and
    // the question ends at 21.
    const qsizetype questionEnd = at + 5; // the empty label, type, class
    if (questionEnd > query.size())
        return {};
    const QString name = labels.join(QLatin1Char('.'));
    if (m_silent.contains(name))
        return {};
    const quint16 type = qFromBigEndian<quint16>(query.constData() + at + 1);
    const auto known = m_names.constFind(name);
    const bool withAddress = known != m_names.cend() && type == typeA;

    // The reply reuses the query's id and question.
    QByteArray reply = query.left(questionEnd);
    const quint16 recursionDesired = qFromBigEndian<quint16>(query.constData() + 2) & 0x0100;
    // The query's recursion-desired bit is echoed back. An unknown name also gets "no such name";
    // a known name asked with a non-A type gets success with no answer.
    const quint16 flags = 0x8000 | 0x0400 | recursionDesired | 0x0080 |
                          (known == m_names.cend() ? rcodeNoSuchName : 0);
    qToBigEndian<quint16>(flags, reply.data() + 2);
    qToBigEndian<quint16>(withAddress ? 1 : 0, reply.data() + 6); // answers
    // No authority or additional records.
    qToBigEndian<quint16>(0, reply.data() + 8);
    qToBigEndian<quint16>(0, reply.data() + 10);
    if (withAddress) {
        const char record[] = {char(0xC0), 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        reply.append(record, sizeof record);
        char address[4];
        // The stored address follows the fixed record prefix in network byte order.
        qToBigEndian<quint32>(known->toIPv4Address(), address);
        reply.append(address, 4);
    }
    return reply;
}
