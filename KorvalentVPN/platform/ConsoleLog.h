#pragma once

#include <QString>
#include <functional>

// The one way the system prints a diagnostic line: a whole line on standard output.
// Never pass a bearer token or any other secret to it.
class ConsoleLog
{
public:
    static void print(const QString& line);

    // Tests install a sink to read what would be printed; the line still reaches stdout.
    using Sink = std::function<void(const QString&)>;
    static void setSink(Sink sink);
};
