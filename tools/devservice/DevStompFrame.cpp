/*
 * Reads and writes STOMP frames. parse splits one received buffer into frames, checking the
 * command, the header syntax, the escapes and the body terminator. serialize writes a frame back
 * with escaped headers and a content-length computed from the body. Headers stay an ordered list
 * of pairs: header() returns the first match, and setHeader overwrites the first match or appends.
 */
#include "DevStompFrame.h"

#include <QSet>

namespace {
// A message larger than 1 << 20 = 1048576 bytes is rejected whole, before any frame is read.
constexpr qsizetype kMaxFrameBytes = 1 << 20;

// Escapes backslash, LF, CR and colon as \\, \n, \r and \c, so "a:b" is written as "a\cb".
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case ':': out += QStringLiteral("\\c"); break;
        default: out += c;
        }
    }
    return out;
}

// Reverses escapeValue. A trailing lone backslash, or any other escaped character such as "\t",
// makes it return false.
bool unescape(const QString& raw, QString* out)
{
    out->clear();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != QLatin1Char('\\')) {
            *out += raw[i];
            continue;
        }
        if (++i == raw.size())
            return false;
        switch (raw[i].unicode()) {
        case '\\': *out += QLatin1Char('\\'); break;
        case 'n': *out += QLatin1Char('\n'); break;
        case 'r': *out += QLatin1Char('\r'); break;
        case 'c': *out += QLatin1Char(':'); break;
        default: return false; // an undefined escape is a fatal protocol error
        }
    }
    return true;
}

// Client text echoed in an error: letters, digits, blanks and dashes only, so that it cannot
// break the header line it is written into.
QString printable(const QString& text)
{
    QString out;
    // Keeps at most 40 characters and turns every other character into '?', so "GET /x" becomes
    // "GET ?x".
    for (const QChar c : text.left(40))
        out += (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-')) ? c : QLatin1Char('?');
    return out;
}

// One line up to LF, without the LF and without a CR before it.
QByteArray takeLine(const QByteArray& wire, qsizetype* pos, bool* found)
{
    // Without an LF nothing is consumed and found is false. Otherwise pos moves past the LF, and
    // "CONNECT\r\n" yields "CONNECT".
    const qsizetype end = wire.indexOf('\n', *pos);
    *found = end >= 0;
    if (!*found)
        return {};
    QByteArray line = wire.mid(*pos, end - *pos);
    if (line.endsWith('\r'))
        line.chop(1);
    *pos = end + 1;
    return line;
}
}

QString DevStompFrame::header(const QString& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return QString();
}

bool DevStompFrame::hasHeader(const QString& name) const
{
    for (const auto& entry : headers) {
        if (entry.first == name)
            return true;
    }
    return false;
}

// Replaces only the first header with that name and leaves later duplicates alone. A new name is
// appended at the end, keeping wire order.
void DevStompFrame::setHeader(const QString& name, const QString& value)
{
    for (auto& entry : headers) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

bool DevStompFrame::isClientCommand(const QString& command)
{
    static const QSet<QString> commands{
        QStringLiteral("CONNECT"), QStringLiteral("STOMP"), QStringLiteral("SEND"),
        QStringLiteral("SUBSCRIBE"), QStringLiteral("UNSUBSCRIBE"), QStringLiteral("BEGIN"),
        QStringLiteral("COMMIT"), QStringLiteral("ABORT"), QStringLiteral("ACK"),
        QStringLiteral("NACK"), QStringLiteral("DISCONNECT")};
    return commands.contains(command);
}

QByteArray DevStompFrame::serialize() const
{
    // CONNECTED is written without escaping, matching how CONNECT and STOMP headers are read
    // literally on the parse side. Any content-length the caller set is dropped and recomputed
    // from body.size(), and it is written only when the body is non-empty.
    const bool escape = command != QLatin1String("CONNECTED");
    QByteArray out = command.toUtf8() + '\n';
    for (const auto& [name, value] : headers) {
        if (name == QLatin1String("content-length"))
            continue;
        out += (escape ? escapeValue(name) : name).toUtf8() + ':' + (escape ? escapeValue(value) : value).toUtf8() + '\n';
    }
    if (!body.isEmpty())
        out += "content-length:" + QByteArray::number(body.size()) + '\n';
    out += '\n';
    out += body;
    out += '\0';
    return out;
}

DevStompFrame::Parsed DevStompFrame::parse(const QByteArray& wire)
{
    Parsed result;
    auto fail = [&result](const QString& why) {
        result.error = why;
        return result;
    };
    if (wire.size() > kMaxFrameBytes)
        return fail(QStringLiteral("frame too large"));
    qsizetype pos = 0;
    while (true) {
        // Heart-beats: bare end-of-lines between frames.
        while (pos < wire.size() && (wire[pos] == '\n' || (wire[pos] == '\r' && pos + 1 < wire.size() && wire[pos + 1] == '\n')))
            pos += wire[pos] == '\r' ? 2 : 1;
        if (pos >= wire.size())
            return result;

        bool found = false;
        DevStompFrame frame;
        frame.command = QString::fromUtf8(takeLine(wire, &pos, &found));
        if (!found)
            return fail(QStringLiteral("incomplete frame"));
        if (!isClientCommand(frame.command))
            return fail(QStringLiteral("unknown command %1").arg(printable(frame.command)));
        // Header escapes are decoded for every command except CONNECT and STOMP, whose headers are
        // taken literally.
        const bool escaped = frame.command != QLatin1String("CONNECT") && frame.command != QLatin1String("STOMP");
        while (true) {
            const QByteArray line = takeLine(wire, &pos, &found);
            if (!found)
                return fail(QStringLiteral("headers not ended by an empty line"));
            if (line.isEmpty())
                break;
            // Only the first colon splits the line, so in "a:b:c" the name is "a" and the value
            // "b:c".
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                return fail(QStringLiteral("header line without a colon"));
            QString name = QString::fromUtf8(line.left(colon));
            QString value = QString::fromUtf8(line.mid(colon + 1));
            // The copies are needed because unescape clears its output first, and here output and
            // input are the same string.
            if (escaped && (!unescape(QString(name), &name) || !unescape(QString(value), &value)))
                return fail(QStringLiteral("undefined escape in a header"));
            frame.headers.append({name, value});
        }
        // With content-length, the byte right after the body must be NUL. For "content-length:3"
        // the body is the next three bytes, and the fourth must be '\0', so such a body may itself
        // contain NUL bytes. Without the header, the body runs to the first NUL.
        if (frame.hasHeader(QStringLiteral("content-length"))) {
            bool ok = false;
            const qsizetype length = frame.header(QStringLiteral("content-length")).toLongLong(&ok);
            if (!ok || length < 0 || pos + length >= wire.size() || wire[pos + length] != '\0')
                return fail(QStringLiteral("body does not match content-length"));
            frame.body = wire.mid(pos, length);
            pos += length + 1;
        } else {
            const qsizetype end = wire.indexOf('\0', pos);
            if (end < 0)
                return fail(QStringLiteral("frame not ended by NUL"));
            frame.body = wire.mid(pos, end - pos);
            pos = end + 1;
        }
        // Frames parsed before a failure stay in the result, because fail returns the result with
        // its frames so far.
        result.frames.push_back(std::move(frame));
    }
}
