#pragma once

#include "core/Clock.h"

#include <QList>
#include <optional>

namespace tarnwick {

// Estimates download speed from the newest (at most 5) samples of one download, for progress display.
class DownloadSpeedTracker {
public:
    explicit DownloadSpeedTracker(const Clock& clock = Clock::system());

    // A count below the last sample means a new attempt started from zero: the samples start over.
    void record(qint64 receivedBytes);
    std::optional<qint64> speedBytesPerSec() const;
    std::optional<qint64> estimateRemainingSeconds(qint64 receivedBytes, qint64 totalBytes) const;

private:
    struct Sample {
        qint64 atMs;
        qint64 received;
    };
    const Clock& m_clock;
    QList<Sample> m_samples;
};

} // namespace tarnwick
