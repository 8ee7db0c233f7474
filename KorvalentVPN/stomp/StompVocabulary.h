#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <utility>

// The words of the STOMP wire: commands, acknowledgement modes and header names. Each case has
// one fixed text; reading a text back is an exact, case-sensitive match of the whole text
// (nothing is trimmed), and a text that matches no case gives no value.

// Commands of the frames the client sends.
enum class StompRequestFrame {
    connect,
    send,
    subscribe,
    unsubscribe,
    begin,
    commit,
    abort,
    ack,
    nack,
    disconnect,
};

// Commands of the frames the server sends.
enum class StompResponseFrame { connected, message, receipt, error };

// The "ack" header of a subscription. `auto` is a C++ keyword, hence `auto_`.
enum class StompAckMode { clientIndividual, client, auto_ };

// Names of every header the client writes or reads.
enum class StompCommonHeader {
    id,
    host,
    receipt,
    session,
    receiptId,
    messageId,
    destination,
    contentLength,
    contentType,
    ack,
    transaction,
    subscription,
    disconnected,
    heartBeat,
    acceptVersion,
    message,
};

namespace Stomp {

template <typename E>
struct Vocabulary;

template <>
struct Vocabulary<StompRequestFrame> {
    static constexpr std::array<std::pair<StompRequestFrame, const char*>, 10> cases{{
        {StompRequestFrame::connect, "CONNECT"},
        {StompRequestFrame::send, "SEND"},
        {StompRequestFrame::subscribe, "SUBSCRIBE"},
        {StompRequestFrame::unsubscribe, "UNSUBSCRIBE"},
        {StompRequestFrame::begin, "BEGIN"},
        {StompRequestFrame::commit, "COMMIT"},
        {StompRequestFrame::abort, "ABORT"},
        {StompRequestFrame::ack, "ACK"},
        {StompRequestFrame::nack, "NACK"},
        {StompRequestFrame::disconnect, "DISCONNECT"},
    }};
};

template <>
struct Vocabulary<StompResponseFrame> {
    static constexpr std::array<std::pair<StompResponseFrame, const char*>, 4> cases{{
        {StompResponseFrame::connected, "CONNECTED"},
        {StompResponseFrame::message, "MESSAGE"},
        {StompResponseFrame::receipt, "RECEIPT"},
        {StompResponseFrame::error, "ERROR"},
    }};
};

template <>
struct Vocabulary<StompAckMode> {
    static constexpr std::array<std::pair<StompAckMode, const char*>, 3> cases{{
        {StompAckMode::clientIndividual, "client-individual"},
        {StompAckMode::client, "client"},
        {StompAckMode::auto_, "auto"},
    }};
};

template <>
struct Vocabulary<StompCommonHeader> {
    static constexpr std::array<std::pair<StompCommonHeader, const char*>, 16> cases{{
        {StompCommonHeader::id, "id"},
        {StompCommonHeader::host, "host"},
        {StompCommonHeader::receipt, "receipt"},
        {StompCommonHeader::session, "session"},
        {StompCommonHeader::receiptId, "receipt-id"},
        {StompCommonHeader::messageId, "message-id"},
        {StompCommonHeader::destination, "destination"},
        {StompCommonHeader::contentLength, "content-length"},
        {StompCommonHeader::contentType, "content-type"},
        {StompCommonHeader::ack, "ack"},
        {StompCommonHeader::transaction, "transaction"},
        {StompCommonHeader::subscription, "subscription"},
        {StompCommonHeader::disconnected, "disconnected"},
        {StompCommonHeader::heartBeat, "heart-beat"},
        {StompCommonHeader::acceptVersion, "accept-version"},
        {StompCommonHeader::message, "message"},
    }};
};

// The fixed text of a case.
template <typename E>
QString rawValue(E value)
{
    for (const auto& [v, text] : Vocabulary<E>::cases) {
        if (v == value)
            return QString::fromLatin1(text);
    }
    return {};
}

// The case whose text is exactly `text`, or none.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto& [v, t] : Vocabulary<E>::cases) {
        if (text == QLatin1String(t))
            return v;
    }
    return std::nullopt;
}

// Header names as text, for building and reading header maps.
inline QString header(StompCommonHeader name)
{
    return rawValue(name);
}

} // namespace Stomp
