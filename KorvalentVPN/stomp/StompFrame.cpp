/*
 * Turns client frames into wire text and received WebSocket text into response frames. serialize
 * writes the command, the headers in the map's key order, an empty line, the body and a NUL.
 * parseFrame splits the text on line feeds, reads the command, then header lines within the caps,
 * joins what is left into the body, strips padding and NULs, and lets isStrictBase64 decide
 * whether the body becomes bytes. StompFrame::parse wraps parseFrame and throws
 * InvalidStompCommandError when it gives none.
 */
#include "stomp/StompFrame.h"

#include <QList>

const char* InvalidStompCommandError::what() const noexcept
{
    return "The received text does not start with a STOMP server command or exceeds the header caps";
}

QString InvalidStompCommandError::description() const
{
    return QString::fromLatin1(what());
}

namespace {
// The frame terminator, built once.
const QChar nul(u'\0');
const QChar lineFeed(u'\n');
const QChar carriageReturn(u'\r');

// The standard alphabet only: "=" and the URL-safe "-" and "_" are not letters here.
bool isBase64Letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
        || u == u'+' || u == u'/';
}
}

namespace Stomp {

// Names and values are written unescaped in the map's key order, so "destination" precedes "id"
// whatever order they were inserted in.
QString serialize(StompRequestFrame name, const StompHeaders& headers, const StompBody& body)
{
    QString wire = rawValue(name);
    wire += lineFeed;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        wire += it.key();
        wire += u':';
        wire += it.value();
        wire += lineFeed;
    }
    wire += lineFeed;
    // Bytes become their base64 text; a body holding neither adds nothing before the NUL.
    if (const auto* text = std::get_if<QString>(&body))
        wire += *text;
    else if (const auto* bytes = std::get_if<QByteArray>(&body))
        wire += QString::fromLatin1(bytes->toBase64());
    wire += nul;
    return wire;
}

bool isStrictBase64(QStringView text)
{
    // E.g. "QQ==" passes: its length is 4, two "=" count as padding and "QQ" are letters. "Q==="
    // fails, because only two "=" count as padding and the third is checked as a letter.
    if (text.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    while (padding < 2 && padding < text.size() && text.at(text.size() - 1 - padding) == u'=')
        ++padding;
    const qsizetype letters = text.size() - padding;
    for (qsizetype i = 0; i < letters; ++i) {
        if (!isBase64Letter(text.at(i)))
            return false;
    }
    return true;
}

std::optional<StompFrame<StompResponseFrame>> parseFrame(QStringView text)
{
    QList<QStringView> lines = text.split(lineFeed);
    qsizetype at = 0; // index of the first line still to read
    // One leading empty line is skipped, so "\nMESSAGE\n..." parses like "MESSAGE\n...".
    if (at < lines.size() && lines.at(at).isEmpty())
        ++at;

    const QStringView commandLine = at < lines.size() ? lines.at(at) : QStringView();
    const std::optional<StompResponseFrame> command = fromRawValue<StompResponseFrame>(commandLine);
    if (!command)
        return std::nullopt;
    ++at;

    StompFrame<StompResponseFrame> frame;
    frame.name = command;
    qsizetype headerLines = 0; // repeated names count each time: the cap bounds the work
    while (at < lines.size()) {
        const QStringView line = lines.at(at);
        // A line with no colon or with several, e.g. "a:b:c", ends the headers and becomes the
        // first line of the body.
        if (line.isEmpty() || line.count(u':') != 1)
            break;
        // Checked before the insert, so the 101st header line refuses the frame even when its name
        // repeats.
        if (line.size() > maxHeaderLineLength || ++headerLines > maxHeaderCount)
            return std::nullopt;
        const qsizetype colon = line.indexOf(u':');
        // Names and values are trimmed; a repeated name keeps its last value, because insert
        // replaces.
        frame.headers.insert(line.left(colon).trimmed().toString(),
                             line.mid(colon + 1).trimmed().toString());
        ++at;
    }
    if (at < lines.size() && lines.at(at).isEmpty())
        ++at;

    QString bodyText;
    // Rejoining with the line feeds that split removed gives back the rest of the input unchanged.
    for (qsizetype i = at; i < lines.size(); ++i) {
        if (i > at)
            bodyText += lineFeed;
        bodyText += lines.at(i);
    }
    // Brokers may follow the terminating NUL with line ends (LF or CR LF pairs); they pad the
    // frame and belong to no body. Only line ends after a NUL count: "a\0b\n" keeps all.
    qsizetype end = bodyText.size();
    // E.g. "hi\0\r\n\n": end walks back over "\n" and "\r\n" to just after the NUL, which is then
    // found, and the text is cut to "hi\0"; the next step drops the NUL.
    while (end > 0 && bodyText.at(end - 1) == lineFeed) {
        --end;
        if (end > 0 && bodyText.at(end - 1) == carriageReturn)
            --end;
    }
    if (end < bodyText.size() && end > 0 && bodyText.at(end - 1) == nul)
        bodyText.truncate(end);
    if (bodyText.endsWith(nul))
        bodyText.remove(nul);

    // The empty body qualifies and so becomes an empty byte array; a text such as "abcd" also
    // becomes its decoded bytes.
    if (isStrictBase64(bodyText))
        frame.body = QByteArray::fromBase64(bodyText.toLatin1());
    else
        frame.body = bodyText;
    return frame;
}

} // namespace Stomp
