// Identifiers and URLs from the server: assistant ids that become file names and URL path segments, the
// safe file name, and the log sanitiser that must never pass a secret through.
#include "FuzzInput.h"
#include "core/LogSanitizer.h"
#include "lifecycle/ScriptDownloader.h"
#include "net/ApiConstants.h"

#include <QRegularExpression>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));

    // States the rule independently of the two validators: 1 to 128 ASCII letters, digits, dots,
    // underscores or hyphens. Anchoring makes the whole text count, so "a/b" does not match on its
    // "a" alone.
    static const QRegularExpression idShape(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,128}")));
    // "." and ".." fit the pattern but mean folders in a path, so they are ruled out by hand;
    // "..." still passes.
    const bool shaped =
        idShape.match(text).hasMatch() && text != QLatin1String(".") && text != QLatin1String("..");
    // Equality checks both directions: refusing a good id is as much a finding as accepting a bad
    // one.
    fuzz::require(ApiConstants::isValidIdentifier(text) == shaped, "path identifiers have the one shape");
    fuzz::require(ScriptDownloader::isValidAssistantId(text) == shaped, "file-name ids have the one shape");
    const auto segment = ApiConstants::pathSegment(text);
    if (segment.isSuccess())
        fuzz::require(!segment.value().contains(QLatin1Char('/')), "a path segment holds no slash");

    const QString fileName =
        ScriptDownloader::packageFileName(text, QStringLiteral("demo-assistant"), QStringLiteral(".exe"));
    fuzz::require(!fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\')),
                  "a safe file name holds no separator");
    fuzz::require(fileName != QLatin1String(".") && fileName != QLatin1String(".."),
                  "a safe file name is not a folder reference");
    // Measured in UTF-8 bytes, not QString units: 100 Chinese characters would already take 300
    // bytes.
    fuzz::require(fileName.toUtf8().size() <= 255, "a safe file name fits the file system");

    const QString secret = QStringLiteral("S3CRETVALUE");
    // Input that already holds the marker is skipped, since a copy outside the token value would
    // make the check fail for no reason.
    if (!text.contains(secret)) {
        // The ampersand ends the token value, so the fuzzed text lands behind it and tries to
        // confuse the parsing.
        const QString url =
            QStringLiteral("https://api.example.com/x?access_token=") + secret + QLatin1Char('&') + text;
        fuzz::require(!LogSanitizer::sanitizeUrl(url).contains(secret),
                      "a token in a URL never reaches the log");
    }
    (void)LogSanitizer::sanitizeUrl(text);
    return 0;
}
