#pragma once

#include <QString>

// Device identity and the locale's country code.
class Tools
{
public:
    // The identifier the service and analytics know this machine by; computed at every call.
    static QString deviceId();
    // The country code of the current locale ("EN" when the locale names no territory).
    static QString countryCode();

    Tools() = delete;
};
