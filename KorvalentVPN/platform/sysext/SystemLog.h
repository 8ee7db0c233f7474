#pragma once

#include <QString>
#include <functional>

// Lines for the system log (syslog, facility user, level notice), for what only an
// administrator looking into the log needs to know. The text is passed as data, never as a
// format. Tests install a sink to read the lines; they still reach the log.
class SystemLog
{
public:
    static void write(const QString& line);

    using Sink = std::function<void(const QString&)>;
    static void setSink(Sink sink);
};
