/*
 * Formats the running assistant's state as JSON and as the tray's text, both from the same count
 * of seconds.
 */
#include "control/RunningAssistState.h"

namespace tarnwick {

QJsonObject RunningAssistState::toJson() const {
    // 5 seconds become 5000000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return QJsonObject{
        {QStringLiteral("scriptId"), scriptId},
        {QStringLiteral("scriptName"), scriptName},
        {QStringLiteral("iconPath"), iconPath},
        {QStringLiteral("isRunning"), isRunning},
        {QStringLiteral("isPaused"), isPaused},
        {QStringLiteral("duration"), static_cast<double>(micros)},
        {QStringLiteral("execCount"), execCount},
        {QStringLiteral("errorCount"), errorCount},
        {QStringLiteral("overlayPosition"), QJsonValue::Null},
    };
}

QString RunningAssistState::trayText() const {
    const qint64 total = duration.count();
    const auto twoDigits = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // 90061 seconds give 25:01:01. The multi-argument arg() replaces all markers in one pass, so a
    // "%2" inside the script name stays as it is.
    return QStringLiteral("%1 - 运行中 %2:%3:%4")
        .arg(scriptName, twoDigits(total / 3600), twoDigits(total / 60 % 60), twoDigits(total % 60));
}

} // namespace tarnwick
