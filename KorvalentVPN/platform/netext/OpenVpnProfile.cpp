/*
 * Turns an OpenVPN client profile received as text into the data items, inline certificate blocks
 * and server list of a NetworkManager OpenVPN profile, or into an Error that names the first
 * refused line. parse reads the lines once. An open inline block takes in lines until its closing
 * tag. Every other line must be a directive it knows, with arguments it checks. Remote defaults
 * (port, protocol) are applied only after the whole text is read. After the loop it checks the
 * required blocks and adds fixed items. remoteList writes the "remote" item as host:port:proto
 * entries and remotesOf reads them back.
 */
#include "platform/netext/OpenVpnProfile.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// Directives that run programs, load code, open control channels or read and write files of
// this machine. Named in the refusal so that a bad profile is easy to tell from a new one.
const QSet<QString>& dangerousDirectives()
{
    // Checked before the harmless list and the per-directive rules, so any of these names refuses
    // the whole profile, whatever its arguments.
    static const QSet<QString> set{
        "up", "down", "route-up", "route-pre-down", "ipchange", "script-security", "plugin",
        "client-connect", "client-disconnect", "learn-address", "tls-verify", "auth-user-pass-verify",
        "management", "management-client", "config", "cd", "chroot", "daemon", "log", "log-append",
        "writepid", "status", "askpass", "secret", "pkcs12", "dh", "crl-verify", "capath",
        "extra-certs", "iproute", "tmp-dir", "setenv", "setenv-safe", "user", "group", "dev-node",
        "lladdr", "route", "route-ipv6", "dhcp-option", "ifconfig", "ifconfig-ipv6", "http-proxy",
        "socks-proxy", "pull-filter", "machine-readable-output", "up-delay", "down-pre",
    };
    return set;
}

// Directives with no effect we need to pass on (client mode, logging, keep-alive of the
// process), taken with any reasonable argument.
const QSet<QString>& harmlessDirectives()
{
    // Taken only if every argument is a token, and then dropped: none of these reaches the data
    // items.
    static const QSet<QString> set{
        "client", "tls-client", "pull", "nobind", "persist-key", "persist-tun", "resolv-retry", "verb",
        "mute", "mute-replay-warnings", "auth-nocache", "explicit-exit-notify", "redirect-gateway",
        "tun-ipv6", "setenv-opt",
    };
    return set;
}

const QMap<QString, QString>& blockKeys()
{
    // Maps an inline block's tag to the data key its file path is stored under; only tls-auth
    // changes name, to "ta". These tags are also the only block names parse will open.
    static const QMap<QString, QString> map{
        {"ca", "ca"}, {"cert", "cert"}, {"key", "key"}, {"tls-auth", "ta"}, {"tls-crypt", "tls-crypt"},
    };
    return map;
}

bool isToken(const QString& s)
{
    // One to 128 characters from letters, digits and _ . : + -, so no spaces, quotes or slashes.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.:+-]{1,128}$"));
    return re.match(s).hasMatch();
}

bool isHost(const QString& s)
{
    // Either a name of up to 253 letters, digits, dots and hyphens, or a string of 2 to 45 hex
    // digits, colons and dots for an address. A leading hyphen is refused in both cases.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9.-]{1,253}|[0-9A-Fa-f:.]{2,45})$"));
    return re.match(s).hasMatch() && !s.startsWith(QLatin1Char('-'));
}

bool isNumber(const QString& s, int min, int max)
{
    // The range is inclusive. toInt would accept "+443", so a leading plus is refused separately.
    // Example: isNumber("0", 1, 65535) is false.
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok && n >= min && n <= max && !s.startsWith(QLatin1Char('+'));
}

// The first NUL or control character of a line (tab aside, which separates words), or -1.
// libnm keeps its values as C strings, so a NUL would cut a checked value short behind our
// back; other control characters have no place in a profile and could smuggle line breaks
// into a value.
qsizetype firstControl(const QString& line)
{
    // Scans the untrimmed line, so a control character hidden in leading or trailing space is
    // caught too.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c != QLatin1Char('\t') && (c.category() == QChar::Other_Control || c.unicode() == 0))
            return i;
    }
    return -1;
}

// "none" turns the data channel's encryption or authentication off. Lists are separated by
// colons ("AES-256-GCM:none").
bool disablesProtection(const QString& value)
{
    // Example: "AES-256-GCM:none" splits into two items and the second matches case-insensitively,
    // so the value is refused; "AES-256-GCM:AES-128-GCM" passes.
    const QStringList items = value.split(QLatin1Char(':'));
    return std::any_of(items.cbegin(), items.cend(),
                       [](const QString& item) { return item.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0; });
}

// A TLS version as the profile writes it ("1.2"), as a comparable number (12); none when
// it is not one. Below 1.2 is refused wherever it would let the control channel use it.
std::optional<int> tlsVersion(const QString& value)
{
    // Takes one digit after "1." only: "1.3" gives 13 and "1.1" gives 11, which is below
    // lowestTlsVersion; "1.10" and "2.0" give none.
    static const QRegularExpression re(QStringLiteral("^1\\.([0-9])$"));
    const auto m = re.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    return 10 + m.captured(1).toInt();
}
constexpr int lowestTlsVersion = 12;

// Splits a line into words; single or double quotes group words. False on an open quote.
bool splitLine(const QString& line, QStringList* words)
{
    // A quote stops splitting until the same quote closes it; the other kind of quote inside is
    // kept as text. A quoted empty string still yields a word, because the opening quote sets
    // inWord. Text right next to a quote joins the same word. Example: remote "my host" 443 gives
    // remote, my host, 443.
    QString current;
    bool inWord = false;
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                current += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words->append(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (!quote.isNull())
        return false;
    if (inWord)
        words->append(current);
    return true;
}

} // namespace

std::variant<OpenVpnProfile, OpenVpnProfile::Error> OpenVpnProfile::parse(const QByteArray& text)
{
    // Defaults for remotes that leave out port or protocol. The port is 1194 unless a port or
    // rport line changes it; an empty protocol counts as UDP later. Only the last port or proto
    // line counts, wherever it stands relative to the remotes.
    OpenVpnProfile profile;
    QStringList remotes;
    QString defaultPort = QStringLiteral("1194");
    QString defaultProto;
    QString openBlock;
    QByteArray blockContent;
    int blockLine = 0;

    // Errors count lines from 1 over the text split on LF. A trailing CR is dropped, so CRLF text
    // gives the same lines.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QByteArray raw = lines[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString untrimmed = QString::fromUtf8(raw);
        const QString line = untrimmed.trimmed();
        auto refuse = [&](const QString& directive, const QString& reason) {
            return Error{lineNo, directive, reason};
        };
        // Checked on every line, inside blocks too, before anything else. The error names the open
        // block's tag when inside a block. When no word precedes the character it names the code
        // point as U+XXXX: a NUL at the start of a line gives U+0000.
        if (const qsizetype at = firstControl(untrimmed); at >= 0) {
            // Named by what precedes it, never with the character itself.
            QString before = untrimmed.left(at).trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('\t'), 0, 0).left(40);
            if (!openBlock.isEmpty())
                before = openBlock;
            if (before.isEmpty())
                before = QStringLiteral("U+%1").arg(untrimmed.at(at).unicode(), 4, 16, QLatin1Char('0')).toUpper();
            return refuse(before, QStringLiteral("a NUL or control character"));
        }

        // Inside a block, the raw untrimmed line is kept with an LF appended. Only a line that
        // trims to exactly the matching closing tag ends the block. The block must contain
        // "-----BEGIN " somewhere, or it is refused at the line where it opened.
        if (!openBlock.isEmpty()) {
            if (line == QStringLiteral("</%1>").arg(openBlock)) {
                if (!blockContent.contains("-----BEGIN "))
                    return Error{blockLine, openBlock, QStringLiteral("the block holds no certificate or key")};
                profile.blocks.append({blockKeys().value(openBlock), blockContent});
                openBlock.clear();
                blockContent.clear();
            } else {
                blockContent += raw + '\n';
            }
            continue;
        }
        // Blank lines and lines starting with # or ; are skipped.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // Only a lowercase tag from blockKeys, on a line of its own, opens a block. A tag whose
        // data key was already taken is refused, so each block appears at most once.
        if (line.startsWith(QLatin1Char('<'))) {
            static const QRegularExpression open(QStringLiteral("^<([a-z-]+)>$"));
            const auto m = open.match(line);
            if (!m.hasMatch() || !blockKeys().contains(m.captured(1)))
                return refuse(line.left(40), QStringLiteral("this inline block is not allowed"));
            const QString name = m.captured(1);
            for (const Block& b : std::as_const(profile.blocks)) {
                if (b.dataKey == blockKeys().value(name))
                    return refuse(line, QStringLiteral("the block appears twice"));
            }
            openBlock = name;
            blockLine = lineNo;
            continue;
        }

        QStringList words;
        // An unbalanced quote refuses the line, named by its first space-separated word.
        if (!splitLine(line, &words))
            return refuse(line.section(QLatin1Char(' '), 0, 0), QStringLiteral("an open quote"));
        QString directive = words.takeFirst();
        // A leading "--" is dropped, so the command-line spelling --remote is checked under the
        // same rules as remote.
        if (directive.startsWith(QStringLiteral("--")))
            directive = directive.mid(2);
        const QStringList& args = words;
        const auto argCount = args.size();
        // Generic refusal for a wrong argument count or value.
        auto bad = [&] { return refuse(directive, QStringLiteral("a value that is not allowed")); };

        if (dangerousDirectives().contains(directive))
            return refuse(directive, QStringLiteral("runs a program, reads or writes a file, or changes the system"));
        if (harmlessDirectives().contains(directive)) {
            for (const QString& a : args) {
                if (!isToken(a))
                    return bad();
            }
            continue;
        }
        // A certificate or key directive is taken only as "[inline]", with its content coming from
        // the matching block; a file name is refused. tls-auth may add a direction of 0 or 1,
        // which is stored as ta-dir just as key-direction stores it.
        if (blockKeys().contains(directive)) {
            // Only the inline form: "tls-auth [inline] 1" style arguments name no file.
            if (directive == QLatin1String("tls-auth") && argCount >= 1 && args[0] == QLatin1String("[inline]")) {
                if (argCount == 2 && (args[1] == QLatin1String("0") || args[1] == QLatin1String("1")))
                    profile.data.insert(QStringLiteral("ta-dir"), args[1]);
                else if (argCount != 1)
                    return bad();
                continue;
            }
            if (argCount == 1 && args[0] == QLatin1String("[inline]"))
                continue;
            return refuse(directive, QStringLiteral("names a file of this machine; only inline blocks are taken"));
        }

        // A tun device needs no item. Any name starting with tap sets tap-dev; anything else is
        // refused.
        if (directive == QLatin1String("dev") || directive == QLatin1String("dev-type")) {
            if (argCount != 1)
                return bad();
            if (args[0].startsWith(QLatin1String("tap")))
                profile.data.insert(QStringLiteral("tap-dev"), QStringLiteral("yes"));
            else if (!args[0].startsWith(QLatin1String("tun")))
                return bad();
        } else if (directive == QLatin1String("proto")) {
            static const QSet<QString> protos{"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client",
                                              "tcp4-client", "tcp6-client"};
            if (argCount != 1 || !protos.contains(args[0]))
                return bad();
            // Every tcp variant, client forms included, becomes "tcp"; every udp one becomes
            // "udp".
            defaultProto = args[0].startsWith(QLatin1String("tcp")) ? QStringLiteral("tcp") : QStringLiteral("udp");
        } else if (directive == QLatin1String("remote")) {
            // Takes a host, then an optional port and protocol. They are checked now but stored as
            // the joined words, so defaults can be filled in after the loop. Example: with "proto
            // tcp" anywhere in the file, "remote host" ends up as host, port 1194, TCP.
            if (argCount < 1 || argCount > 3 || !isHost(args[0]))
                return bad();
            if (argCount >= 2 && !isNumber(args[1], 1, 65535))
                return bad();
            if (argCount == 3 && args[2] != QLatin1String("udp") && args[2] != QLatin1String("tcp")
                && args[2] != QLatin1String("tcp-client"))
                return bad();
            // host, port, proto; the defaults are filled in once the whole profile is read.
            remotes.append(args.join(QLatin1Char(' ')));
        } else if (directive == QLatin1String("port") || directive == QLatin1String("rport")) {
            if (argCount != 1 || !isNumber(args[0], 1, 65535))
                return bad();
            defaultPort = args[0];
        } else if (directive == QLatin1String("remote-random") || directive == QLatin1String("float")) {
            if (argCount != 0)
                return bad();
            // The directive's own name becomes the data key, with the value yes.
            profile.data.insert(directive, QStringLiteral("yes"));
        } else if (directive == QLatin1String("auth-user-pass")) {
            // Only the bare form is taken; a file argument is refused. The login comes from the
            // request options instead.
            if (argCount != 0)
                return refuse(directive, QStringLiteral("names a file of this machine"));
            profile.needsPassword = true;
        } else if (directive == QLatin1String("key-direction")) {
            if (argCount != 1 || (args[0] != QLatin1String("0") && args[0] != QLatin1String("1")))
                return bad();
            profile.data.insert(QStringLiteral("ta-dir"), args[0]);
        } else if (directive == QLatin1String("remote-cert-tls") || directive == QLatin1String("ns-cert-type")) {
            // The peer must prove it is a server: a client certificate of the same CA (any
            // other user's) would otherwise be taken for the server's.
            if (argCount != 1)
                return bad();
            // Only "server" is accepted, and parse adds remote-cert-tls server at the end in any
            // case.
            if (args[0] != QLatin1String("server"))
                return refuse(directive, QStringLiteral("the server's certificate must be a server certificate"));
            profile.data.insert(directive, args[0]);
        } else if (directive == QLatin1String("verify-x509-name")) {
            static const QSet<QString> types{"subject", "name", "name-prefix"};
            if (argCount < 1 || argCount > 2 || args[0].contains(QLatin1Char(':'))
                || args[0].contains(QLatin1Char('\n')) || (argCount == 2 && !types.contains(args[1])))
                return bad();
            // Stored as type:name, with subject as the default type: "verify-x509-name gw1 name"
            // becomes "name:gw1". A colon in the name is refused because the colon separates the
            // two parts.
            profile.data.insert(directive, (argCount == 2 ? args[1] : QStringLiteral("subject")) + QLatin1Char(':') + args[0]);
        } else if (directive == QLatin1String("cipher") || directive == QLatin1String("data-ciphers")
                   || directive == QLatin1String("data-ciphers-fallback") || directive == QLatin1String("auth")
                   || directive == QLatin1String("tls-cipher") || directive == QLatin1String("tls-version-min")
                   || directive == QLatin1String("tls-version-max")) {
            // Takes one token argument, plus "or-highest" for tls-version-min alone; that second
            // argument is never stored.
            if (argCount < 1 || argCount > 2 || !isToken(args[0]))
                return bad();
            if (argCount == 2 && !(directive == QLatin1String("tls-version-min") && args[1] == QLatin1String("or-highest")))
                return bad();
            if (directive == QLatin1String("tls-version-min") || directive == QLatin1String("tls-version-max")) {
                const std::optional<int> version = tlsVersion(args[0]);
                if (!version)
                    return bad();
                if (*version < lowestTlsVersion)
                    return refuse(directive, QStringLiteral("TLS below 1.2"));
            } else if (directive != QLatin1String("tls-cipher") && disablesProtection(args[0])) {
                // Reached for every directive here except tls-cipher and the TLS version bounds:
                // "auth none" is refused at this point.
                return refuse(directive, QStringLiteral("turns encryption or authentication off"));
            }
            profile.data.insert(directive, args[0]);
        } else if (directive == QLatin1String("comp-lzo") || directive == QLatin1String("compress")) {
            static const QSet<QString> values{"yes", "no", "adaptive", "lzo", "lz4", "lz4-v2", "stub", "stub-v2"};
            if (argCount > 1 || (argCount == 1 && !values.contains(args[0])))
                return bad();
            // A bare directive still gets a value: comp-lzo gets adaptive and compress gets yes.
            const QString fallback = directive == QLatin1String("comp-lzo") ? QStringLiteral("adaptive") : QStringLiteral("yes");
            profile.data.insert(directive, argCount == 1 ? args[0] : fallback);
        } else {
            // A number-valued setting of the plugin, or nothing we know.
            static const QMap<QString, QString> numbers{
                {"tun-mtu", "tunnel-mtu"}, {"fragment", "fragment-size"}, {"reneg-sec", "reneg-seconds"},
                {"ping", "ping"}, {"ping-restart", "ping-restart"}, {"ping-exit", "ping-exit"},
                {"connect-timeout", "connect-timeout"}, {"server-poll-timeout", "connect-timeout"},
                {"mssfix", "mssfix"},
            };
            // Maps OpenVPN names to the plugin's item names. connect-timeout and
            // server-poll-timeout share one item, so the later line wins.
            const auto it = numbers.find(directive);
            if (it == numbers.end())
                return refuse(directive, QStringLiteral("an unknown directive"));
            // mssfix alone means yes. Every other entry here needs a single number from 0 to
            // 1000000.
            if (directive == QLatin1String("mssfix") && argCount == 0) {
                profile.data.insert(*it, QStringLiteral("yes"));
                continue;
            }
            if (argCount != 1 || !isNumber(args[0], 0, 1000000))
                return bad();
            profile.data.insert(*it, args[0]);
        }
    }
    if (!openBlock.isEmpty())
        return Error{blockLine, openBlock, QStringLiteral("the block is not closed")};
    if (remotes.isEmpty())
        return Error{0, QStringLiteral("remote"), QStringLiteral("the profile names no server")};

    // Each stored remote is split back into host, port and protocol, with its missing parts taken
    // from the final defaults. tcp and tcp-client mean TCP; an empty or udp protocol means UDP.
    for (const QString& r : std::as_const(remotes)) {
        const QStringList parts = r.split(QLatin1Char(' '));
        const QString proto = parts.size() == 3 ? parts[2] : defaultProto;
        const QString port = parts.size() >= 2 ? parts[1] : defaultPort;
        profile.remotes.append(Remote{parts[0], port.toInt(), proto == QLatin1String("tcp") || proto == QLatin1String("tcp-client")});
    }
    // The remote item carries each remote's own port and protocol, so no separate port item is
    // written. proto-tcp yes is written only when the default protocol was tcp.
    profile.data.insert(QStringLiteral("remote"), remoteList(profile.remotes));
    if (defaultProto == QLatin1String("tcp"))
        profile.data.insert(QStringLiteral("proto-tcp"), QStringLiteral("yes"));

    // A ca block is required in every case; a cert block only when there is no auth-user-pass.
    bool hasCa = false;
    bool hasCert = false;
    for (const Block& b : std::as_const(profile.blocks)) {
        hasCa |= b.dataKey == QLatin1String("ca");
        hasCert |= b.dataKey == QLatin1String("cert");
    }
    if (!hasCa)
        return Error{0, QStringLiteral("ca"), QStringLiteral("the profile holds no <ca> block")};
    if (!profile.needsPassword && !hasCert)
        return Error{0, QStringLiteral("cert"), QStringLiteral("the profile has neither a client certificate nor auth-user-pass")};
    // Whatever the profile says, the server's certificate must be a server certificate.
    profile.data.insert(QStringLiteral("remote-cert-tls"), QStringLiteral("server"));
    // Example: auth-user-pass with a <cert> block gives password-tls, and without one gives
    // password; no auth-user-pass gives tls.
    profile.data.insert(QStringLiteral("connection-type"),
                        profile.needsPassword ? (hasCert ? QStringLiteral("password-tls") : QStringLiteral("password"))
                                              : QStringLiteral("tls"));
    return profile;
}

QList<OpenVpnProfile::Remote> OpenVpnProfile::remotesOf(const QMap<QString, QString>& data)
{
    // Reads entries separated by commas or whitespace. With no port item, or one of 0, remotes
    // default to port 1194; proto-tcp set to yes makes TCP the default. Example:
    // "[2001:db8::1]:443:tcp" gives host 2001:db8::1, port 443, TCP. "host:443" keeps the default
    // protocol. An entry whose bracket is never closed is dropped.
    const int defaultPort = data.value(QStringLiteral("port")).toInt();
    const bool defaultTcp = data.value(QStringLiteral("proto-tcp")) == QLatin1String("yes");
    QList<Remote> remotes;
    const QStringList entries = data.value(QStringLiteral("remote")).split(QRegularExpression(QStringLiteral("[,\\s]+")),
                                                                           Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        QString host = entry;
        QStringList rest;
        if (entry.startsWith(QLatin1Char('['))) {
            const qsizetype end = entry.indexOf(QLatin1Char(']'));
            if (end < 0)
                continue;
            host = entry.mid(1, end - 1);
            rest = entry.mid(end + 1).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        } else if (entry.count(QLatin1Char(':')) <= 2) { // more: an IPv6 address without brackets
            rest = entry.split(QLatin1Char(':'));
            host = rest.takeFirst();
        }
        if (host.isEmpty())
            continue;
        Remote remote{host, defaultPort > 0 ? defaultPort : 1194, defaultTcp};
        // A port that is not a positive number keeps the default. Any protocol starting with tcp
        // means TCP; anything else means UDP.
        if (!rest.isEmpty() && rest[0].toInt() > 0)
            remote.port = rest[0].toInt();
        if (rest.size() >= 2)
            remote.tcp = rest[1].startsWith(QLatin1String("tcp"));
        remotes << remote;
    }
    return remotes;
}

// Writes each remote as host:port:proto, putting brackets around any host that contains a colon so
// remotesOf can tell the address from the port. Entries are joined with ", ". Example:
// Remote{"2001:db8::1", 443, true} gives "[2001:db8::1]:443:tcp".
QString OpenVpnProfile::remoteList(const QList<Remote>& remotes)
{
    QStringList entries;
    for (const Remote& remote : remotes) {
        const QString host = remote.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + remote.host + QLatin1Char(']') : remote.host;
        entries << QStringLiteral("%1:%2:%3").arg(host).arg(remote.port).arg(remote.tcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
    }
    return entries.join(QStringLiteral(", "));
}
