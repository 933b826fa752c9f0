#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// Strips credential-like parameters out of URLs before they reach a log line. A query parameter or a
// fragment segment is dropped (not masked) when one of the words of its key is "token", "password",
// "pwd", "secret", "key" or "authorization". Keys are split into words at "_", "-", "." and at
// lower→upper case changes, so "apiKey" and "X-Auth-Token" are caught but "keyword" is not.
// A password in the URL's authority is removed as well. Give it the encoded form of a URL
// (`QUrl::toString(QUrl::FullyEncoded)`). Text that does not parse strictly is redacted anyway (fail
// closed): every query and fragment value is masked and a password in the authority is removed.
class LogSanitizer {
public:
    // Never fails: a URL without query, fragment or password comes back unchanged.
    static QString sanitizeUrl(const QString& url);
    // The fail-closed form for text that is not a well-formed URL.
    static QString redactUnparsed(const QString& text);

    static QStringList splitKeyTokens(const QString& key);
    static bool isSensitiveKey(const QString& key);
};

} // namespace tarnwick
