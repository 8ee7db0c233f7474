#pragma once

#include "stomp/StompVocabulary.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

// One value per header name; the order of names carries no meaning.
using StompHeaders = QMap<QString, QString>;

// A frame's body: none, text, or bytes. Frames the client builds hold any of the three; a
// parsed frame always holds text or bytes.
using StompBody = std::variant<std::monostate, QString, QByteArray>;

// The first line of a received text is not a server command, or its headers exceed the caps.
class InvalidStompCommandError : public std::exception
{
public:
    const char* what() const noexcept override;
    QString description() const;
};

template <typename Command>
class StompFrame;

namespace Stomp {
// The wire text of a client frame: the command line, one "name:value" line per header (nothing
// escaped, no "content-length" added), a line feed, the body (bytes in base64) and a NUL.
QString serialize(StompRequestFrame name, const StompHeaders& headers, const StompBody& body);

// A received frame's headers are capped in number and in the length of each header line: a
// broker's frame carries a dozen, and a frame beyond the caps is refused whole rather than
// costing the interface thread a map of thousands of entries.
inline constexpr qsizetype maxHeaderCount = 100;
inline constexpr qsizetype maxHeaderLineLength = 8 * 1024;

// Reads the text of one received WebSocket text message. A pure function of its input, safe on
// any text: it never throws, and gives none exactly when the first line (after one leading
// empty line) is not a server command, or when the frame has more than maxHeaderCount header
// lines or one longer than maxHeaderLineLength. It does not consult "content-length" and unescapes
// nothing; a malformed header line ends the headers and starts the body; a body ending in NUL
// loses every NUL, after line feeds or CR LF pairs that follow its last NUL were dropped as
// padding; a body that is strict base64 becomes its decoded bytes.
std::optional<StompFrame<StompResponseFrame>> parseFrame(QStringView text);

// Strict RFC 4648 base64: standard alphabet, length a multiple of four, at most two "=" and
// only at the end, nothing else (no white space). The empty text qualifies.
bool isStrictBase64(QStringView text);
}

// A STOMP frame: `StompFrame<StompRequestFrame>` for frames the client sends,
// `StompFrame<StompResponseFrame>` for frames it receives.
template <typename Command>
class StompFrame
{
public:
    std::optional<Command> name;
    StompHeaders headers;
    StompBody body;

    StompFrame() = default;
    // The body stays none; senders set it afterwards.
    StompFrame(Command command, StompHeaders headerMap)
        : name(command), headers(std::move(headerMap))
    {
    }

    // The text written as one WebSocket text message. Only for frames with a command.
    QString serialize() const
        requires std::is_same_v<Command, StompRequestFrame>
    {
        return name ? Stomp::serialize(*name, headers, body) : QString();
    }

    // Fills a fresh frame from one received text, or throws InvalidStompCommandError and leaves
    // the frame as it was.
    void parse(QStringView text)
        requires std::is_same_v<Command, StompResponseFrame>
    {
        auto parsed = Stomp::parseFrame(text);
        if (!parsed)
            throw InvalidStompCommandError();
        *this = std::move(*parsed);
    }
};
