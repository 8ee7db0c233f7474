#pragma once

#include "stomp/StompFrame.h"

// Collects the headers of one SEND frame.
class StompHeaderBuilder
{
public:
    StompHeaders headers;

    // "destination", then "receipt" when a receipt id is given, then every extra header,
    // replacing an entry of the same name.
    static StompHeaders sendHeaders(const QString& destination,
                                    const std::optional<QString>& receiptId = std::nullopt,
                                    const StompHeaders& extraHeaders = {});
};
