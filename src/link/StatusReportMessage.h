#pragma once

#include "link/PurpleState.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The payload of a STATUS frame: an assistant's report of its own state.
struct StatusReportMessage {
    // Reports stamped further from the client's clock than these are rejected (both bounds inclusive).
    static constexpr qint64 kMaxAgeMs = 86'400'000;
    static constexpr qint64 kMaxAheadMs = 300'000;

    QString assistantId;
    PurpleState state = PurpleState::NotStarted;
    QString sessionId;
    qint64 startTime = 0;
    qint64 duration = 0;
    qint64 remainingTime = 0;
    qint64 timestamp = 0;
    std::optional<QString> reason;
    std::optional<qint64> processId;
    // The code inside "validate_result": {"error": {"code": …}}; 2001 asks for a new token.
    std::optional<int> validateErrorCode;

    friend bool operator==(const StatusReportMessage&, const StatusReportMessage&) = default;

    // The report, or nothing when it is rejected (missing id or state, unknown state, stale or future
    // timestamp, a member of the wrong JSON type). Rejections are logged; nothing is thrown.
    static std::optional<StatusReportMessage> fromWebSocketJson(const QJsonObject& json, qint64 nowMs);
    QJsonObject toJson() const;
};

} // namespace tarnwick
