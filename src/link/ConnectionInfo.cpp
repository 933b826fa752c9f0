/*
 * Keeps the link state of one assistant and drives two timers: a repeating one that sends
 * heartbeats and a single-shot one that runs the reconnect window in two phases. The rate,
 * sequence and staleness methods only store or compare values, so acting on their results is left
 * to the caller. Rate bookkeeping takes the time as an argument, while heartbeat age is read from
 * the record's own clock. Both timers' callbacks capture this, so the destructor goes through
 * dispose() to stop them.
 */
#include "link/ConnectionInfo.h"

#include "core/AppLogger.h"
#include "link/WSMessageEnvelope.h"

namespace tarnwick {

// The clock is held by reference and must outlive the record. The connection time seeds the last
// heartbeat, so a new record gets the full stale limit before isTimeout() can turn true.
ConnectionInfo::ConnectionInfo(QString assistantId, std::shared_ptr<LinkChannel> channel,
                               qint64 connectedAtMs, const Clock& clock, const LinkTimings& timings)
    : m_assistantId(std::move(assistantId))
    , m_channel(std::move(channel))
    , m_clock(clock)
    , m_timings(timings)
    , m_lastHeartbeat(connectedAtMs) {
    m_heartbeatTimer.setInterval(m_timings.clientHeartbeatInterval);
    QObject::connect(&m_heartbeatTimer, &QTimer::timeout, [this] { sendHeartbeat(); });
    m_heartbeatTimer.start();
    AppLogger::debug(QStringLiteral("💓 启动独立心跳 Timer: %1").arg(m_assistantId));
}

ConnectionInfo::~ConnectionInfo() {
    dispose();
}

void ConnectionInfo::updateHeartbeat() {
    m_lastHeartbeat = m_clock.nowMs();
    m_missedChecks = 0;
}

bool ConnectionInfo::isTimeout() const {
    return m_clock.nowMs() - m_lastHeartbeat > m_timings.heartbeatStaleAfter.count();
}

void ConnectionInfo::updateLastMessageTime(qint64 nowMs) {
    m_lastMessageTime = nowMs;
    m_rateLimitViolations = 0;
    m_messageTimes.push_back(nowMs);
    // The bound matches getMessageCountInWindow(): with a 1000 ms window, a frame at 5000 still
    // counts at 5999 and is dropped at 6000.
    while (!m_messageTimes.empty() && nowMs - m_messageTimes.front() >= m_timings.rateWindow.count())
        m_messageTimes.pop_front();
}

int ConnectionInfo::getMessageCountInWindow(qint64 nowMs) const {
    int count = 0;
    // Old times are only trimmed when a frame is recorded, so expired ones may still be queued and
    // are skipped here.
    for (const qint64 t : m_messageTimes) {
        if (nowMs - t < m_timings.rateWindow.count())
            ++count;
    }
    return count;
}

ConnectionInfo::SequenceCheck ConnectionInfo::checkSequence(std::optional<qint64> seq) {
    if (!seq)
        return SequenceCheck::Accepted;
    // A repeated number is rejected too, and a rejection leaves the last sequence unchanged.
    if (m_lastSequence && *seq <= *m_lastSequence) {
        AppLogger::warning(
            QStringLiteral("序列号非递增: lastSeq=%1, newSeq=%2").arg(*m_lastSequence).arg(*seq));
        return SequenceCheck::Rejected;
    }
    SequenceCheck result = SequenceCheck::Accepted;
    // After 10, the number 110 passes quietly, while 111 is reported as a jump; both become the
    // new last sequence.
    if (m_lastSequence && *seq - *m_lastSequence > kMaxSequenceJump) {
        AppLogger::warning(
            QStringLiteral("序列号跳跃过大: lastSeq=%1, newSeq=%2").arg(*m_lastSequence).arg(*seq));
        result = SequenceCheck::AcceptedWithJump;
    }
    m_lastSequence = seq;
    return result;
}

void ConnectionInfo::updateStatus(const QString&, const std::optional<QJsonObject>&) {}

void ConnectionInfo::startReconnectTimeout(std::function<void()> onExpired) {
    cancelReconnectTimeout();
    AppLogger::debug(QStringLiteral("⏰ 启动重连超时 Timer (30s + 60s): %1").arg(m_assistantId));
    m_reconnectTimer = std::make_unique<QTimer>();
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer.get(), &QTimer::timeout, [this, onExpired = std::move(onExpired)] {
        AppLogger::debug(QStringLiteral("⏰ 重连窗口结束，进入 60s 死连接清理阶段: %1").arg(m_assistantId));
        // This lambda belongs to the timer that is firing, so the timer is released and deleted
        // later rather than destroyed by the assignment below.
        m_reconnectTimer.release()->deleteLater();
        m_reconnectTimer = std::make_unique<QTimer>();
        m_reconnectTimer->setSingleShot(true);
        QObject::connect(m_reconnectTimer.get(), &QTimer::timeout, [this, onExpired] {
            AppLogger::debug(
                QStringLiteral("🧹 死连接清理超时，准备清理: %1").arg(m_assistantId));
            stopHeartbeatTimer();
            // The callback may remove (and so destroy) this record: keep the timer alive until it returns.
            auto self = std::move(m_reconnectTimer);
            // With m_reconnectTimer already empty, a destructor run from this call finds no window
            // to cancel. Afterwards this may be gone, so only the local timer is touched.
            onExpired();
            self.release()->deleteLater();
        });
        m_reconnectTimer->start(m_timings.reconnectWindowSecond);
    });
    m_reconnectTimer->start(m_timings.reconnectWindowFirst);
}

void ConnectionInfo::cancelReconnectTimeout() {
    if (!m_reconnectTimer)
        return;
    AppLogger::debug(QStringLiteral("✅ 取消重连超时 Timer: %1").arg(m_assistantId));
    // Cancelling may happen from inside the timer's own callback chain: delete it later.
    m_reconnectTimer->stop();
    m_reconnectTimer.release()->deleteLater();
}

bool ConnectionInfo::reconnectTimeoutPending() const {
    return m_reconnectTimer && m_reconnectTimer->isActive();
}

// Only the constructor starts this timer, so a stopped heartbeat stays stopped for the record's
// life.
void ConnectionInfo::stopHeartbeatTimer() {
    m_heartbeatTimer.stop();
}

void ConnectionInfo::dispose() {
    stopHeartbeatTimer();
    cancelReconnectTimeout();
}

void ConnectionInfo::sendHeartbeat() {
    QString error;
    if (!m_channel->sendText(WSMessageEnvelope::clientHeartbeatText(m_assistantId, m_clock.nowMs()), &error))
        AppLogger::debug(QStringLiteral("❌ 发送心跳失败: %1, error: %2").arg(m_assistantId, error));
}

} // namespace tarnwick
