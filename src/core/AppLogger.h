#pragma once

#include <QLoggingCategory>
#include <QString>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcTarnwick)

namespace tarnwick {

// The application's logger. Writes to the debug output stream only (no file). Error lines always;
// diagnostic lines below error level only in development builds.
class AppLogger {
public:
    // "[ERROR] <message>", then "  Error: <error>" and "  StackTrace: <trace>" when given.
    static void error(const QString& message, const std::optional<QString>& error = std::nullopt,
                      const std::optional<QString>& stackTrace = std::nullopt);
    static void warning(const QString& message);
    static void info(const QString& message);
    static void debug(const QString& message);

    static bool developmentBuild();
};

} // namespace tarnwick
