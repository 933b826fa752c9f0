#pragma once

#include "catalogue/AssistantActivity.h"
#include "catalogue/ScriptRepository.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

namespace tarnwick {

// What the client is doing with one assistant. A closed set of variants; all times are local date-times
// taken when the variant was made.
struct IdleStatus {
    std::optional<QString> lastError;
    std::optional<int> lastErrorCode;
    friend bool operator==(const IdleStatus&, const IdleStatus&) = default;
};

struct StartingStatus {
    QDateTime startTime;
    friend bool operator==(const StartingStatus&, const StartingStatus&) = default;
};

struct RunningStatus {
    qint64 pid = 0; // the launched process's PID, 0 when unknown
    QDateTime startTime;
    std::optional<qint64> durationSeconds;
    std::optional<qint64> remainingSeconds;
    friend bool operator==(const RunningStatus&, const RunningStatus&) = default;
};

struct StoppingStatus {
    QDateTime stopTime;
    friend bool operator==(const StoppingStatus&, const StoppingStatus&) = default;
};

struct StoppedStatus {
    QDateTime stopTime;
    std::optional<QString> stopReason;
    friend bool operator==(const StoppedStatus&, const StoppedStatus&) = default;
};

struct DeletingStatus {
    QDateTime startTime;
    friend bool operator==(const DeletingStatus&, const DeletingStatus&) = default;
};

struct UpdatingStatus {
    QDateTime startTime;
    std::optional<double> progress; // 0 to 1
    std::optional<qint64> downloadedBytes;
    std::optional<qint64> totalBytes;
    std::optional<qint64> speedBytesPerSec;
    std::optional<qint64> remainingSeconds;
    UpdatePhase phase = UpdatePhase::downloading;
    friend bool operator==(const UpdatingStatus&, const UpdatingStatus&) = default;
};

using AssistantControlStatus = std::variant<IdleStatus, StartingStatus, RunningStatus, StoppingStatus,
                                            StoppedStatus, DeletingStatus, UpdatingStatus>;

template <typename T> bool holds(const AssistantControlStatus& status) {
    return std::holds_alternative<T>(status);
}

template <typename T> bool holds(const std::optional<AssistantControlStatus>& status) {
    return status && std::holds_alternative<T>(*status);
}

// "idle", "starting", … for logs.
QString statusName(const AssistantControlStatus& status);
// The same distinction as the lifecycle use cases and the my-assistants list see it.
AssistantActivity activityOf(const AssistantControlStatus& status);

} // namespace tarnwick
