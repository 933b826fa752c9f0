/*
 * Makes changed copies of a status mirror and writes one out as JSON; neither function alters the
 * object it is called on.
 */
#include "link/AssistantStatusMirror.h"

namespace tarnwick {

AssistantStatusMirror
AssistantStatusMirror::copyWith(PurpleState newState,
                                std::optional<std::optional<PurpleState>> newPreReconnectState,
                                std::optional<std::optional<qint64>> newDisconnectedAt) const {
    AssistantStatusMirror copy = *this;
    copy.state = newState;
    // The outer optional says whether to touch the field, the inner one is the value: std::nullopt
    // keeps what the copy already has, an engaged outer with an empty inner clears it.
    if (newPreReconnectState)
        copy.preReconnectState = *newPreReconnectState;
    if (newDisconnectedAt)
        copy.disconnectedAt = *newDisconnectedAt;
    return copy;
}

QJsonObject AssistantStatusMirror::toJson() const {
    return {{QStringLiteral("state"), purpleStateToJson(state)},
            {QStringLiteral("session_id"), sessionId},
            {QStringLiteral("start_time"), startTime},
            {QStringLiteral("duration"), duration},
            {QStringLiteral("remaining_time"), remainingTime},
            {QStringLiteral("last_update_time"), lastUpdateTime},
            {QStringLiteral("is_offline"), isOffline}};
}

} // namespace tarnwick
