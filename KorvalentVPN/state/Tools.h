#pragma once

#include <QString>

// Device identity and the locale's country code.
class Tools
{
public:
    // The identifier the service and analytics know this machine by (DeviceIdentity);
    // computed at every call, the empty text when the machine offers nothing to derive it from.
    static QString deviceId();
    // The country code of the current locale (QLocale(), as QLocale::setDefault leaves it),
    // upper case as the locale gives it; "EN" when the locale names no territory.
    static QString countryCode();

    Tools() = delete;
};
