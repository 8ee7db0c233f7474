#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The service's OpenVPN profile text turned into the settings of NetworkManager's OpenVPN
// plugin (its "vpn.data" keys). Only the directives a client profile needs are taken; every
// other one is refused, not ignored: a directive that runs a program (up, down, scripts,
// plugins), names a file of this machine (ca /path, auth-user-pass file, config...), or that
// we do not know would otherwise change what the tunnel does behind the user's back.
// Certificates and keys come only inline (<ca>...</ca>); the caller writes them to files of
// its own and puts the paths under the keys named in `blocks`.
// What would weaken the tunnel is refused too: a NUL or control character anywhere (checked
// first), a cipher or digest of "none", TLS below 1.2, and a peer certificate required to be
// anything but a server's. The server's certificate is always required to be a server
// certificate ("remote-cert-tls server"), also when the profile does not ask for it.
struct OpenVpnProfile {
    struct Block {
        QString dataKey;  // "ca", "cert", "key", "ta" or "tls-crypt"
        QByteArray content;
    };

    // A server as a remote line gives it, with the port and protocol that line, or the
    // profile's port and proto lines, or OpenVPN's defaults (1194, UDP) give it.
    struct Remote {
        QString host; // a name or an address
        int port = 1194;
        bool tcp = false;
        bool operator==(const Remote&) const = default;
    };

    QMap<QString, QString> data; // the plugin's keys, without the paths of the blocks
    QList<Block> blocks;
    QList<Remote> remotes;       // in the order of the profile's remote lines
    bool needsPassword = false;  // auth-user-pass: a user name and password are asked for

    struct Error {
        int line = 0;      // 1-based line of the profile
        QString directive; // the directive refused (or the block), as written
        QString reason;    // English, for the diagnostic line; never holds profile secrets
    };

    // Parses the text. An error names the first directive refused.
    static std::variant<OpenVpnProfile, Error> parse(const QByteArray& text);
    // The servers as the plugin's keys name them ("remote": "host:port:proto, ...", an IPv6
    // host in brackets; a port or protocol left out is the "port" key's, or 1194, and TCP when
    // "proto-tcp" is "yes"): the remotes of a profile written from `data`, read back.
    static QList<Remote> remotesOf(const QMap<QString, QString>& data);
    // The plugin's "remote" value for these servers, each with its port and protocol
    // ("host:port:proto, ...", an IPv6 host in brackets); remotesOf reads it back.
    static QString remoteList(const QList<Remote>& remotes);
};
