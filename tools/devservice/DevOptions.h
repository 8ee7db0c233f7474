#pragma once

#include "DevFailRules.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// What the stand-in is told on its command line (see `usage()`).
struct DevOptions {
    QHostAddress host{QHostAddress::LocalHost};
    quint16 httpPort = 0;                  // 0: the system picks
    std::optional<quint16> wsPort;         // none: the push channel shares the HTTP port
    double qrConfirmAfter = -1;            // < 0: QR sign-ins are confirmed only on command
    double assistantReplyAfter = 1.5;      // seconds from a chat message to the assistant's answer
    QList<DevFailRule> failRules;
    QString portsFile;                     // written once listening
    QString emailCode;                     // a fixed one-time code; empty: a random one each time
    QString requireUpdate;                 // a version below which the update notice is served
    bool console = true;                   // read commands from standard input
    bool googleDeny = false;               // the Google sign-in page denies every sign-in

    // Parses the arguments (the program name first). Anything that would make the stand-in
    // listen beyond 127.0.0.1 is refused.
    static std::optional<DevOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();
};
