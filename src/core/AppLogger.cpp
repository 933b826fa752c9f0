#include "core/AppLogger.h"

Q_LOGGING_CATEGORY(lcTarnwick, "tarnwick")

namespace tarnwick {

void AppLogger::error(const QString& message, const std::optional<QString>& error,
                      const std::optional<QString>& stackTrace) {
    qCCritical(lcTarnwick).noquote() << QStringLiteral("[ERROR] ") + message;
    if (error)
        qCCritical(lcTarnwick).noquote() << QStringLiteral("  Error: ") + *error;
    if (stackTrace)
        qCCritical(lcTarnwick).noquote() << QStringLiteral("  StackTrace: ") + *stackTrace;
}

void AppLogger::warning(const QString& message) {
    if (developmentBuild())
        qCWarning(lcTarnwick).noquote() << message;
}

void AppLogger::info(const QString& message) {
    if (developmentBuild())
        qCInfo(lcTarnwick).noquote() << message;
}

void AppLogger::debug(const QString& message) {
    if (developmentBuild())
        qCDebug(lcTarnwick).noquote() << message;
}

bool AppLogger::developmentBuild() {
#ifdef TARNWICK_DEV_BUILD
    return true;
#else
    return false;
#endif
}

} // namespace tarnwick
