#include "DevOptions.h"

#include <QCommandLineParser>
#include <QVersionNumber>

namespace {
// Upper bound for both delay options, so that a typo cannot schedule a QR confirmation or an
// assistant reply an hour or more away.
constexpr double kMaxDelaySeconds = 3600.0;

// Reads a port number and reports success through `*ok`, which the caller checks. Zero is accepted
// and means "let the system pick"; "70000" or "abc" set `*ok` to false and give no value.
std::optional<quint16> port(const QString& text, bool* ok)
{
    const uint value = text.toUInt(ok);
    // toUInt already fails on negative or non-numeric text, so only the upper bound of a 16-bit
    // port needs checking here.
    if (!*ok || value > 65535) {
        *ok = false;
        return std::nullopt;
    }
    return quint16(value);
}

// Reads a delay in seconds, from 0 to kMaxDelaySeconds inclusive, with fractions allowed: "1.5"
// stores 1.5, while "-1" or "7200" return false. On failure `*out` is left alone, so the option
// keeps its default.
bool seconds(const QString& text, double* out)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < 0 || value > kMaxDelaySeconds)
        return false;
    *out = value;
    return true;
}
}

QString DevOptions::usage()
{
    return QStringLiteral(
        "korvalent-devservice: the local stand-in of the Korvalent service on 127.0.0.1\n"
        "  --host 127.0.0.1            the only address it listens on (nothing else is accepted)\n"
        "  --http-port N               REST, configuration document and /ws (0: pick a free port)\n"
        "  --ws-port N                 serve /ws on a port of its own as well (0: pick)\n"
        "  --qr-confirm-after S        confirm each QR sign-in S seconds after it starts\n"
        "  --assistant-reply-after S   the assistant answers a chat message after S seconds (1.5)\n"
        "  --fail MODE[:PATH]          misbehave: down, 500, malformed, slow[=S], drop (repeatable)\n"
        "  --email-code CODE           use this one-time e-mail code instead of random ones\n"
        "  --require-update VERSION    serve the update notice to clients below VERSION\n"
        "  --ports-file PATH           write the chosen ports and addresses there as JSON\n"
        "  --google-deny               the Google sign-in page denies, as a user who cancels\n"
        "  --no-console                do not read commands from standard input\n"
        "Type \"help\" on its console for the commands.");
}

std::optional<DevOptions> DevOptions::parse(const QStringList& arguments, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<DevOptions> {
        *error = why;
        return std::nullopt;
    };
    QCommandLineParser parser;
    // Lets "-http-port 8080" work like "--http-port 8080" instead of being split into
    // single-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("address"));
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QString(), QStringLiteral("port"));
    const QCommandLineOption wsPort(QStringLiteral("ws-port"), QString(), QStringLiteral("port"));
    const QCommandLineOption qr(QStringLiteral("qr-confirm-after"), QString(), QStringLiteral("s"));
    const QCommandLineOption reply(QStringLiteral("assistant-reply-after"), QString(), QStringLiteral("s"));
    const QCommandLineOption failOption(QStringLiteral("fail"), QString(), QStringLiteral("rule"));
    const QCommandLineOption code(QStringLiteral("email-code"), QString(), QStringLiteral("code"));
    const QCommandLineOption update(QStringLiteral("require-update"), QString(), QStringLiteral("version"));
    const QCommandLineOption portsFile(QStringLiteral("ports-file"), QString(), QStringLiteral("path"));
    const QCommandLineOption noConsole(QStringLiteral("no-console"));
    const QCommandLineOption googleDeny(QStringLiteral("google-deny"));
    parser.addOptions({host, httpPort, wsPort, qr, reply, failOption, code, update, portsFile, noConsole, googleDeny});
    // Unknown options and options missing their value fail here with the parser's own message.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    DevOptions options;
    // The address is only checked, never stored: DevOptions::host keeps its loopback default
    // whichever of the two accepted spellings was given.
    if (parser.isSet(host)) {
        // Plain loopback only: the stand-in has no TLS and hands out tokens.
        const QString text = parser.value(host);
        if (text != QLatin1String("127.0.0.1") && text != QLatin1String("localhost"))
            return fail(QStringLiteral("--host: only 127.0.0.1 is served, not %1").arg(text));
    }
    // `ok` is written by each call to `port` before it is read, so one variable serves both port
    // options.
    bool ok = true;
    if (parser.isSet(httpPort)) {
        // `port` only gives no value when `ok` is false, and that case returns just below, so the
        // fallback 0 never reaches a running service.
        options.httpPort = port(parser.value(httpPort), &ok).value_or(0);
        if (!ok)
            return fail(QStringLiteral("--http-port: not a port: %1").arg(parser.value(httpPort)));
    }
    if (parser.isSet(wsPort)) {
        // Kept as an optional: when the option is absent, the push channel shares the HTTP port;
        // "--ws-port 0" asks for a separate port that the system picks.
        options.wsPort = port(parser.value(wsPort), &ok);
        if (!ok)
            return fail(QStringLiteral("--ws-port: not a port: %1").arg(parser.value(wsPort)));
    }
    if (parser.isSet(qr) && !seconds(parser.value(qr), &options.qrConfirmAfter))
        return fail(QStringLiteral("--qr-confirm-after: not a number of seconds: %1").arg(parser.value(qr)));
    if (parser.isSet(reply) && !seconds(parser.value(reply), &options.assistantReplyAfter))
        return fail(QStringLiteral("--assistant-reply-after: not a number of seconds: %1").arg(parser.value(reply)));
    // "--fail" may repeat. The rules are kept in command-line order, and the first one that does
    // not parse stops everything with DevFailRule's reason.
    for (const QString& text : parser.values(failOption)) {
        QString why;
        const auto rule = DevFailRule::parse(text, &why);
        if (!rule)
            return fail(QStringLiteral("--fail: ") + why);
        options.failRules.append(*rule);
    }
    if (parser.isSet(code)) {
        options.emailCode = parser.value(code);
        // An empty code is refused because an empty emailCode already means "a random code each
        // time".
        if (options.emailCode.isEmpty())
            return fail(QStringLiteral("--email-code: empty"));
    }
    if (parser.isSet(update)) {
        options.requireUpdate = parser.value(update);
        // QVersionNumber::fromString gives a null version for text that does not start with a
        // number, such as "latest", so that text is refused; "2.4" or "2.4.1" pass.
        if (QVersionNumber::fromString(options.requireUpdate).isNull())
            return fail(QStringLiteral("--require-update: not a version: %1").arg(options.requireUpdate));
    }
    // Empty when the option is absent, which DevService::start takes as "write no ports file".
    options.portsFile = parser.value(portsFile);
    options.console = !parser.isSet(noConsole);
    options.googleDeny = parser.isSet(googleDeny);
    return options;
}
