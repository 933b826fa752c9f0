#pragma once

#include <QString>

namespace tarnwick {

// The last guard before a line is written anywhere (debug output, the log file a user may send to
// support). Every URL in it keeps scheme, host and path; its credential parameters go (LogSanitizer) and
// every other query or fragment value is masked, so no signed URL survives. A bearer token or a
// JWT-shaped value is masked, and so is the value of a "key: value", "key=value" or "\"key\": \"value\""
// pair whose key names a credential (a token, password, secret or key, a signature, or a
// verification code).
class LogLineSanitizer {
public:
    static QString sanitize(const QString& line);
    static bool isSecretKey(const QString& key);
};

} // namespace tarnwick
