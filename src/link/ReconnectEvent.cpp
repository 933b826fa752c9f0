/*
 * Builds the three kinds of reconnect event, each with a fixed reason text, and renders an event
 * as one line for reading.
 */
#include "link/ReconnectEvent.h"

namespace tarnwick {

QString reconnectEventTypeName(ReconnectEventType type) {
    switch (type) {
    case ReconnectEventType::Regained:
        return QStringLiteral("regained");
    case ReconnectEventType::HeartbeatTimeout:
        return QStringLiteral("heartbeatTimeout");
    // Leaves the switch for the shared return below, which also gives a value outside the enum a
    // name.
    case ReconnectEventType::DeadConnectionCleaned:
        break;
    }
    return QStringLiteral("deadConnectionCleaned");
}

ReconnectEvent ReconnectEvent::regained(const QString& assistantId, qint64 disconnectedAt,
                                        qint64 regainedAt) {
    return {assistantId, ReconnectEventType::Regained, disconnectedAt, regainedAt,
            QStringLiteral("sdk_reconnect_success")};
}

ReconnectEvent ReconnectEvent::heartbeatTimeout(const QString& assistantId, qint64 disconnectedAt) {
    return {assistantId, ReconnectEventType::HeartbeatTimeout, disconnectedAt, std::nullopt,
            QStringLiteral("60s_silence")};
}

// Both times are qint64 and cleanedAt comes first here, the reverse of the field order, so swapped
// arguments would still compile.
ReconnectEvent ReconnectEvent::deadConnectionCleaned(const QString& assistantId, qint64 cleanedAt,
                                                     qint64 disconnectedAt) {
    return {assistantId, ReconnectEventType::DeadConnectionCleaned, disconnectedAt, cleanedAt,
            QStringLiteral("90s_dead_connection")};
}

QString ReconnectEvent::toString() const {
    // One arg call with all five strings replaces the markers in a single pass, so a "%2" inside
    // an id stays literal.
    return QStringLiteral(
               "ReconnectEvent(assistantId: %1, eventType: %2, disconnectedAt: %3, regainedAt: %4, "
               "reason: %5)")
        .arg(assistantId, reconnectEventTypeName(eventType), QString::number(disconnectedAt),
             regainedAt ? QString::number(*regainedAt) : QStringLiteral("null"), reason);
}

} // namespace tarnwick
