#pragma once

#include <QString>
#include <optional>

namespace tarnwick {

enum class ReconnectEventType { Regained, HeartbeatTimeout, DeadConnectionCleaned };

QString reconnectEventTypeName(ReconnectEventType type);

// What happened to an assistant's link: it came back, fell silent, or its dead connection was cleaned up.
struct ReconnectEvent {
    QString assistantId;
    ReconnectEventType eventType = ReconnectEventType::Regained;
    // Epoch ms at which the assistant was seen disconnected or silent.
    qint64 disconnectedAt = 0;
    // Regained: when the link came back. Dead connection cleaned: when the clean-up ran. Silence: absent.
    std::optional<qint64> regainedAt;
    QString reason;

    friend bool operator==(const ReconnectEvent&, const ReconnectEvent&) = default;

    static ReconnectEvent regained(const QString& assistantId, qint64 disconnectedAt, qint64 regainedAt);
    static ReconnectEvent heartbeatTimeout(const QString& assistantId, qint64 disconnectedAt);
    static ReconnectEvent deadConnectionCleaned(const QString& assistantId, qint64 cleanedAt,
                                                qint64 disconnectedAt);

    QString toString() const;
};

} // namespace tarnwick
