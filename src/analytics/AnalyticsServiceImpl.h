#pragma once

#include "analytics/AnalyticsQueueLocalDatasource.h"
#include "analytics/AnalyticsService.h"
#include "analytics/AnalyticsTimings.h"
#include "analytics/AnalyticsUploader.h"
#include "core/Clock.h"
#include "platform/Preferences.h"

#include <QTimer>
#include <coroutine>

namespace tarnwick {

// The real analytics service: every report goes to the active user's persistent queue and starts a
// flush; a flush uploads the queue in batches of 50 with up to three attempts per batch, drops batches
// the server refuses (at most three in a row per flush) and keeps everything else for the next trigger.
// One flush runs at a time; triggers that arrive meanwhile run one more flush after it.
class AnalyticsServiceImpl final : public AnalyticsService {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 50;
    static constexpr int kMaxAttempts = 3;
    static constexpr int kMaxDroppedBatches = 3;

    AnalyticsServiceImpl(AnalyticsUploader& uploader, AnalyticsQueueLocalDatasource& queue,
                         Preferences& preferences, const Clock& clock = Clock::system(),
                         AnalyticsTimings timings = {}, QObject* parent = nullptr);
    // A flush waiting between attempts ends here (its batch stays queued).
    ~AnalyticsServiceImpl() override;

    QCoro::Task<> ensureInitialized() override;
    void enqueueRawEvent(const AnalyticsEvent& event) override;

    bool isInitialized() const { return m_initialized; }
    bool isFlushing() const { return m_flushing; }
    // A flush is waiting before its next attempt.
    bool isWaitingToRetry() const { return m_retryTimer.isActive(); }
    // Starts a flush, or asks the running one to be followed by another.
    void triggerFlush();
    // Stops the timer and automatic re-flushing; reports are still queued.
    void dispose();

signals:
    // After every flush, whatever its outcome.
    void flushFinished();

protected:
    void record(const QString& eventName, const QVariantMap& parameters) override;
    void retire(AnalyticsService& successor) override;

private:
    QCoro::Task<> runFlush();
    QCoro::Task<> doFlush();
    // Resumes after `delay`, or at once when the service is destroyed (then `m_closing` is set).
    class RetryWait;
    RetryWait waitBeforeRetry(std::chrono::milliseconds delay);
    void resumeRetryWaiter();
    std::optional<QString> activeUser() const;

    AnalyticsUploader& m_uploader;
    AnalyticsQueueLocalDatasource& m_queue;
    Preferences& m_preferences;
    const Clock& m_clock;
    AnalyticsTimings m_timings;
    QTimer m_timer;
    bool m_initialized = false;
    bool m_flushing = false;
    bool m_flushAgain = false;
    bool m_closing = false;
    QTimer m_retryTimer;
    std::coroutine_handle<> m_retryWaiter;
};

} // namespace tarnwick
