/*
 * Builds the header map of one SEND frame from a destination, an optional receipt id and the
 * caller's extra headers.
 */
#include "stomp/StompHeaderBuilder.h"

StompHeaders StompHeaderBuilder::sendHeaders(const QString& destination,
                                             const std::optional<QString>& receiptId,
                                             const StompHeaders& extraHeaders)
{
    StompHeaderBuilder builder;
    builder.headers.insert(Stomp::header(StompCommonHeader::destination), destination);
    if (receiptId)
        builder.headers.insert(Stomp::header(StompCommonHeader::receipt), *receiptId);
    // Extras go in last, so an extra "destination" or "receipt" replaces the one set above.
    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it)
        builder.headers.insert(it.key(), it.value());
    return builder.headers;
}
