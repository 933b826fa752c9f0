#pragma once

#include <QJsonObject>
#include <QString>
#include <chrono>

namespace tarnwick {

// The assistant shown as running in the tray, with the time counted since it was marked.
struct RunningAssistState {
    QString scriptId;
    QString scriptName;
    QString iconPath = QStringLiteral("assets/images/logo.png");
    bool isRunning = true;
    bool isPaused = false;
    std::chrono::seconds duration{0};
    int execCount = 0;
    int errorCount = 0;

    // "duration" in microseconds; "overlayPosition" is always null.
    QJsonObject toJson() const;
    // "<name> - 运行中 HH:MM:SS", hours not wrapped at 24.
    QString trayText() const;

    friend bool operator==(const RunningAssistState&, const RunningAssistState&) = default;
};

} // namespace tarnwick
