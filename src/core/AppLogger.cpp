/*
 * Sends sanitised lines to one Qt logging category. Errors go out in every build, while the three
 * lower levels first ask developmentBuild(), which is settled at compile time.
 */
#include "core/AppLogger.h"

#include "core/LogLineSanitizer.h"

// AppLogFile compares against this name to leave out the category prefix, so a rename must be made
// there too.
Q_LOGGING_CATEGORY(lcTarnwick, "tarnwick")

namespace tarnwick {

void AppLogger::error(const QString& message, const std::optional<QString>& error,
                      const std::optional<QString>& stackTrace) {
    // noquote() keeps QDebug from adding quotation marks and escaping characters in the text. Each
    // part is a message of its own, so one call can log up to three lines.
    qCCritical(lcTarnwick).noquote() << LogLineSanitizer::sanitize(QStringLiteral("[ERROR] ") + message);
    if (error)
        qCCritical(lcTarnwick).noquote() << LogLineSanitizer::sanitize(QStringLiteral("  Error: ") + *error);
    if (stackTrace)
        qCCritical(lcTarnwick).noquote()
            << LogLineSanitizer::sanitize(QStringLiteral("  StackTrace: ") + *stackTrace);
}

void AppLogger::warning(const QString& message) {
    if (developmentBuild())
        qCWarning(lcTarnwick).noquote() << LogLineSanitizer::sanitize(message);
}

void AppLogger::info(const QString& message) {
    if (developmentBuild())
        qCInfo(lcTarnwick).noquote() << LogLineSanitizer::sanitize(message);
}

void AppLogger::debug(const QString& message) {
    if (developmentBuild())
        qCDebug(lcTarnwick).noquote() << LogLineSanitizer::sanitize(message);
}

bool AppLogger::developmentBuild() {
#ifdef TARNWICK_DEV_BUILD
    return true;
#else
    return false;
#endif
}

} // namespace tarnwick
