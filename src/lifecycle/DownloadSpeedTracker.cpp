/*
 * Keeps a short window of timestamped byte counts and derives the average speed between its oldest
 * and newest sample, from which the remaining time follows. Both answers are empty while the
 * samples show no progress.
 */
#include "lifecycle/DownloadSpeedTracker.h"

namespace tarnwick {

namespace {
constexpr qsizetype kMaxSamples = 5;
}

DownloadSpeedTracker::DownloadSpeedTracker(const Clock& clock)
    : m_clock(clock) {}

void DownloadSpeedTracker::record(qint64 receivedBytes) {
    if (!m_samples.isEmpty() && receivedBytes < m_samples.last().received)
        m_samples.clear();
    if (m_samples.size() >= kMaxSamples)
        m_samples.removeFirst();
    m_samples.append({m_clock.nowMs(), receivedBytes});
}

std::optional<qint64> DownloadSpeedTracker::speedBytesPerSec() const {
    if (m_samples.size() < 2)
        return std::nullopt;
    const qint64 d = m_samples.last().received - m_samples.first().received;
    const qint64 t = m_samples.last().atMs - m_samples.first().atMs;
    if (t <= 0 || d <= 0)
        return std::nullopt;
    // Multiplying first keeps the precision: 300,000 bytes in 400 ms give 750,000 bytes per
    // second.
    return d * 1000 / t;
}

std::optional<qint64> DownloadSpeedTracker::estimateRemainingSeconds(qint64 receivedBytes,
                                                                     qint64 totalBytes) const {
    if (totalBytes <= 0)
        return std::nullopt;
    if (receivedBytes >= totalBytes)
        return 0;
    const auto speed = speedBytesPerSec();
    // Integer division can make the speed 0, as with 1 byte in 2,000 ms, and the division below
    // needs it positive.
    if (!speed || *speed <= 0)
        return std::nullopt;
    // Rounds up: 2,500 bytes left at 1,000 per second give 3 seconds, so 0 appears only when
    // everything has arrived.
    return (totalBytes - receivedBytes + *speed - 1) / *speed;
}

} // namespace tarnwick
