#pragma once

#include <QStringView>

// Whether a token that a sign-in road handed over (the QR channel, the e-mail, Google and
// Apple sign-in replies, the refresh token) may be kept and later sent in the Authorization
// header: not empty, at most maxTokenLength characters, and only the characters of an OAuth
// bearer token (letters, digits, "-", ".", "_", "~", "+", "/" and "="). Anything else, such
// as CR or LF that would start a header of its own, makes that sign-in fail.
inline constexpr qsizetype maxTokenLength = 8192;
bool isUsableToken(QStringView token);
