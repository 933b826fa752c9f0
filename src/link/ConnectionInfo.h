#pragma once

#include "core/Clock.h"
#include "link/LinkChannel.h"
#include "link/LinkTimings.h"

#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

enum class ConnectionStatus { Connected, Disconnected };

// One registered assistant: its channel, heartbeat bookkeeping, rate-limit and sequence state, and its
// reconnect window. From creation until disposal it writes the client heartbeat frame to its channel.
class ConnectionInfo {
public:
    // Outcome of the incoming sequence-number rule.
    enum class SequenceCheck { Accepted, AcceptedWithJump, Rejected };
    // A jump above this many is accepted with a warning.
    static constexpr qint64 kMaxSequenceJump = 100;

    ConnectionInfo(QString assistantId, std::shared_ptr<LinkChannel> channel, qint64 connectedAtMs,
                   const Clock& clock, const LinkTimings& timings);
    ~ConnectionInfo();
    ConnectionInfo(const ConnectionInfo&) = delete;
    ConnectionInfo& operator=(const ConnectionInfo&) = delete;

    const QString& assistantId() const { return m_assistantId; }
    LinkChannel& channel() const { return *m_channel; }
    const std::shared_ptr<LinkChannel>& sharedChannel() const { return m_channel; }

    ConnectionStatus status() const { return m_status; }
    void markDisconnected() { m_status = ConnectionStatus::Disconnected; }

    // Heartbeats: last heartbeat = now, missed checks = 0.
    void updateHeartbeat();
    qint64 lastHeartbeat() const { return m_lastHeartbeat; }
    int missedChecks() const { return m_missedChecks; }
    int incrementMissedChecks() { return ++m_missedChecks; }
    // True when the last heartbeat is more than the stale limit old.
    bool isTimeout() const;

    // Rate limit bookkeeping (the window is the timings' rate window).
    std::optional<qint64> lastMessageTime() const { return m_lastMessageTime; }
    // Counts a frame at `nowMs`: records its time, forgets times outside the window, resets violations.
    void updateLastMessageTime(qint64 nowMs);
    int getMessageCountInWindow(qint64 nowMs) const;
    void incrementRateLimitViolation() { ++m_rateLimitViolations; }
    int rateLimitViolations() const { return m_rateLimitViolations; }

    // Incoming "seq": absent is accepted and changes nothing; a value not above the last is rejected.
    SequenceCheck checkSequence(std::optional<qint64> seq);
    std::optional<qint64> lastSequence() const { return m_lastSequence; }

    // Records nothing: an assistant's reported state lives in the state machine's mirror.
    void updateStatus(const QString& state, const std::optional<QJsonObject>& validateResult);

    // The reconnect window: a first phase, then the dead-connection phase, then `onExpired` runs
    // (after the heartbeat timer has been stopped).
    void startReconnectTimeout(std::function<void()> onExpired);
    void cancelReconnectTimeout();
    bool reconnectTimeoutPending() const;
    void stopHeartbeatTimer();
    bool heartbeatTimerActive() const { return m_heartbeatTimer.isActive(); }
    // Stops the heartbeat timer and cancels the reconnect window.
    void dispose();

private:
    void sendHeartbeat();

    QString m_assistantId;
    std::shared_ptr<LinkChannel> m_channel;
    const Clock& m_clock;
    LinkTimings m_timings;
    ConnectionStatus m_status = ConnectionStatus::Connected;
    qint64 m_lastHeartbeat;
    int m_missedChecks = 0;
    std::optional<qint64> m_lastMessageTime;
    int m_rateLimitViolations = 0;
    std::optional<qint64> m_lastSequence;
    std::deque<qint64> m_messageTimes;
    QTimer m_heartbeatTimer;
    std::unique_ptr<QTimer> m_reconnectTimer;
};

} // namespace tarnwick
