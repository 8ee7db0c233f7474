#pragma once

#include <QString>
#include <optional>

// What the application knows about its own package.
class Bundle
{
public:
    // The application's version text (the build's project version, e.g. "1.0.0"); none when
    // the build carries no version.
    static std::optional<QString> appVersion();

    Bundle() = delete;
};
