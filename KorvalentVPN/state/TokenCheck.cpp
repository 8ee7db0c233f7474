/*
 * Rejects an empty or overlong token, then checks each UTF-16 unit against the allowed ASCII set;
 * the first unit outside it rejects the whole token.
 */
#include "state/TokenCheck.h"

bool isUsableToken(QStringView token)
{
    if (token.isEmpty() || token.size() > maxTokenLength)
        return false;
    for (const QChar c : token) {
        // Each unit is checked on its own, so a non-ASCII character, including either half of a
        // surrogate pair, fails the check.
        const char16_t u = c.unicode();
        const bool usable = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'-' || u == u'.' || u == u'_' || u == u'~' || u == u'+' || u == u'/' || u == u'=';
        if (!usable)
            return false;
    }
    return true;
}
