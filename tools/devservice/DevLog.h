#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <functional>

// The stand-in's console: one whole line per event on standard output, with the time.
// Secrets never reach it in full: bearer tokens and credential fields are cut to a short
// prefix by the helpers below before a line is built.
namespace DevLog {

void line(const QString& text);

// Tests read the lines through a sink; the lines still reach stdout unless `quiet` is set.
using Sink = std::function<void(const QString&)>;
void setSink(Sink sink, bool quiet = false);

// The first few characters of a secret followed by "...", enough to tell two apart.
QString secretPrefix(const QString& secret);

// A copy of a JSON body for the log and the journal, with the values of credential members
// ("token", "refreshToken", "credentials", "authorizationCode", "password") cut to a prefix.
QJsonValue maskSecrets(const QJsonValue& value);

// A body as one short line: compact JSON with secrets masked, or the size of other data.
QString bodySummary(const QByteArray& body);

}
