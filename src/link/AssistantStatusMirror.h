#pragma once

#include "link/PurpleState.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tarnwick {

// The client's copy of an assistant's last accepted status report.
struct AssistantStatusMirror {
    PurpleState state = PurpleState::NotStarted;
    QString sessionId;
    qint64 startTime = 0;
    qint64 duration = 0;
    qint64 remainingTime = 0;
    // The report's timestamp (epoch ms); older reports are discarded.
    qint64 lastUpdateTime = 0;
    bool isOffline = false;
    // The state before the link was lost, and when it was lost.
    std::optional<PurpleState> preReconnectState;
    std::optional<qint64> disconnectedAt;
    std::optional<qint64> processId;

    friend bool operator==(const AssistantStatusMirror&, const AssistantStatusMirror&) = default;

    // A copy in a new state. The two optional members are kept unless given; giving std::optional{}
    // inside sets them to absent explicitly.
    AssistantStatusMirror
    copyWith(PurpleState newState,
             std::optional<std::optional<PurpleState>> newPreReconnectState = std::nullopt,
             std::optional<std::optional<qint64>> newDisconnectedAt = std::nullopt) const;

    // For logs: state, session, times and the offline flag (the reconnect fields and pid are not written).
    QJsonObject toJson() const;
};

} // namespace tarnwick
