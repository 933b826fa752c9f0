#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// Strips credential-like parameters out of URLs before they reach a log line. A query parameter or a
// fragment segment is dropped (not masked) when one of the words of its key is "token", "password",
// "pwd", "secret", "key" or "authorization". Keys are split into words at "_", "-", "." and at
// lower→upper case changes, so "apiKey" and "X-Auth-Token" are caught but "keyword" is not.
// A password in the URL's authority is removed as well.
class LogSanitizer {
public:
    // Never fails: text that is not a URL, or a URL without query and fragment, comes back unchanged.
    static QString sanitizeUrl(const QString& url);

    static QStringList splitKeyTokens(const QString& key);
    static bool isSensitiveKey(const QString& key);
};

} // namespace tarnwick
