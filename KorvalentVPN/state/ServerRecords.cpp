/*
 * Decodes server and group records into new shared objects and keeps their latency and no-answer
 * state, signalling each write. A record with any field of the wrong type yields null, and what
 * was read before is discarded with it. Tunnel kinds map to and from their raw text.
 */
#include "state/ServerRecords.h"

#include "state/JsonDecoding.h"

std::shared_ptr<GroupServerDTO> GroupServerDTO::fromJson(const QJsonValue& value)
{
    auto r = std::make_shared<GroupServerDTO>();
    JsonFields f(value);
    // The chain stops at the first wrong-typed value; e.g. a string under connectedClientsNow
    // yields null even though every text field decoded.
    f.text("country", r->country)
        .text("countryCode", r->countryCode)
        .text("pingAddress", r->pingAddress)
        .integer("connectedClientsNow", r->connectedClientsNow);
    if (!f.ok())
        return nullptr;
    return r;
}

void GroupServerDTO::setType(ServerType type)
{
    // fromJson never reads a type, so it is set afterwards; setting the type a group already has
    // emits nothing.
    if (m_type == type)
        return;
    m_type = type;
    Q_EMIT typeChanged();
}

bool fasterPing(const std::optional<double>& a, const std::optional<double>& b)
{
    // Missing values rank last: (5, none) gives true, (none, 5) false, and (none, none) false, so
    // a stable sort keeps those in order; otherwise the smaller latency goes first.
    if (!a || !b)
        return a.has_value() && !b.has_value();
    return *a < *b;
}

void GroupServerDTO::setPing(std::optional<double> ping)
{
    // Emits even for an equal value, and setPing with none leaves the record not measured rather
    // than without answer.
    m_ping = ping;
    m_noAnswer = false;
    Q_EMIT pingChanged();
}

void GroupServerDTO::setNoAnswer()
{
    // Drops any earlier measurement, so the record ranks with the missing ones.
    m_ping.reset();
    m_noAnswer = true;
    Q_EMIT pingChanged();
}

std::shared_ptr<ServerDTO> ServerDTO::fromJson(const QJsonValue& value)
{
    auto r = std::make_shared<ServerDTO>();
    JsonFields f(value);
    f.text("address", r->address)
        .real("ping", r->m_ping)
        .text("certificateFile", r->certificateFile)
        .text("city", r->city)
        .text("country", r->country)
        .text("countryCode", r->countryCode)
        .boolean("enabled", r->enabled)
        .text("id", r->id)
        .text("lastUpdate", r->lastUpdate)
        .integer("maxClients", r->maxClients)
        .integer("nowClients", r->nowClients)
        .text("domain", r->domain)
        .text("state", r->state)
        .text("shadowSocksPassword", r->shadowSocksPassword)
        .integer("shadowSocksPort", r->shadowSocksPort)
        .integer("vmessPort", r->vmessPort)
        .text("vmessId", r->vmessId)
        .text("outlineLink", r->outlineLink)
        .text("openVpnProfile", r->openVpnProfile)
        .text("stillPassObfsPub", r->stillPassObfsPub)
        .text("stillPassObfsUid", r->stillPassObfsUid)
        .integer("connectedClientsNow", r->connectedClientsNow)
        .text("stillPassv6PublicKey", r->stillPassv6PublicKey)
        .integer("stillPassv6Port", r->stillPassv6Port)
        .text("stillPassv6ObfsUid", r->stillPassv6ObfsUid)
        .text("stillPassv6ObfsPubKey", r->stillPassv6ObfsPubKey);
    if (!f.ok())
        return nullptr;
    return r;
}

void ServerDTO::setPing(std::optional<double> ping)
{
    m_ping = ping;
    m_noAnswer = false;
    Q_EMIT pingChanged();
}

void ServerDTO::setNoAnswer()
{
    m_ping.reset();
    m_noAnswer = true;
    Q_EMIT pingChanged();
}

QString TunnelTypes::rawValue(TunnelType type)
{
    switch (type) {
    case TunnelType::stillpass: return QStringLiteral("StillPass");
    case TunnelType::openvpn: return QStringLiteral("OpenVPN");
    case TunnelType::ikev2: return QStringLiteral("IKEv2");
    }
    // Reached only by a value outside the three enumerators.
    return QStringLiteral("StillPass");
}

std::optional<TunnelType> TunnelTypes::fromRawValue(const QString& text)
{
    // Compares with each kind's raw text exactly, so "openvpn" or "StillPass " gives none.
    for (auto t : {TunnelType::stillpass, TunnelType::openvpn, TunnelType::ikev2}) {
        if (text == rawValue(t))
            return t;
    }
    return std::nullopt;
}
