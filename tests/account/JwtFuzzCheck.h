#pragma once

#include "account/DecodedJWT.h"

#include <cmath>

// Decodes one input and reads every claim of every kind. Returns false when something
// broke a rule that holds for all inputs; any exception other than JWTDecodeError escapes to
// the caller (the fuzzers treat that as a crash).
inline bool checkJwtInput(const QString& text)
{
    const qsizetype parts = text.count(QLatin1Char('.')) + 1;
    try {
        const DecodedJWT jwt(text);
        if (parts != 3 || jwt.string() != text || !jwt.signature() || text.section(QLatin1Char('.'), 2) != *jwt.signature())
            return false;
        for (auto it = jwt.body().begin(); it != jwt.body().end(); ++it) {
            const Claim claim = jwt.claimNamed(it.key());
            (void)claim.stringValue();
            (void)claim.arrayValue();
            (void)claim.booleanValue();
            (void)claim.dateValue();
            const auto d = claim.doubleValue();
            const auto i = claim.integerValue();
            // A JSON number read as a whole double within 64 bits reads as that integer.
            if (!claim.value->isString() && d && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18 && (!i || double(*i) != *d))
                return false;
        }
        (void)jwt.expired();
        (void)jwt.audienceList();
        (void)jwt.expiryDate();
        (void)jwt.issueDate();
        (void)jwt.notBeforeDate();
        return true;
    } catch (const JWTDecodeError& error) {
        if ((parts != 3) != (error.kind() == JWTDecodeError::Kind::invalidPartCount))
            return false;
        return error.localizedDescription().contains(error.value())
            && QString::fromUtf8(error.what()) == error.redactedDescription();
    }
}
