/*
 * Takes an event from report to server: it is stamped with time and user, stored in the queue, and
 * a flush is triggered. triggerFlush() admits one flush at a time, runFlush() settles the flags
 * after it, and doFlush() uploads and removes batches. Nobody awaits the flush coroutines from
 * outside, so the service can be deleted while one is suspended; after each wait they check a
 * QPointer before touching a member.
 */
#include "analytics/AnalyticsServiceImpl.h"

#include "core/AppLogger.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

namespace tarnwick {

AnalyticsServiceImpl::AnalyticsServiceImpl(AnalyticsUploader& uploader, AnalyticsQueueLocalDatasource& queue,
                                           Preferences& preferences, const Clock& clock,
                                           AnalyticsTimings timings, QObject* parent)
    : AnalyticsService(parent)
    , m_uploader(uploader)
    , m_queue(queue)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_timings(timings) {
    m_timer.setInterval(m_timings.flushInterval);
    connect(&m_timer, &QTimer::timeout, this, &AnalyticsServiceImpl::triggerFlush);
}

QCoro::Task<> AnalyticsServiceImpl::ensureInitialized() {
    // Repeated calls change nothing, but a call after dispose() starts the timer again.
    if (m_initialized)
        co_return;
    m_initialized = true;
    m_timer.start();
    AppLogger::debug(QStringLiteral("[Analytics] AnalyticsServiceImpl 已初始化，当前队列长度: %1")
                         .arg(m_queue.length(m_queue.currentKey())));
}

void AnalyticsServiceImpl::dispose() {
    m_timer.stop();
    m_initialized = false;
}

// Nothing is handed to the successor: unsent events stay in m_queue, which this service only
// refers to.
void AnalyticsServiceImpl::retire(AnalyticsService&) {
    dispose();
}

std::optional<QString> AnalyticsServiceImpl::activeUser() const {
    const auto name = m_preferences.getString(QStringLiteral("current_username"));
    // An empty stored name counts as nobody signed in, just like a missing one.
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

void AnalyticsServiceImpl::record(const QString& eventName, const QVariantMap& parameters) {
    AnalyticsEvent event;
    event.eventName = eventName;
    event.timestamp = m_clock.nowMs();
    event.userId = activeUser();
    event.parameters = parameters;
    enqueueRawEvent(event);
}

void AnalyticsServiceImpl::enqueueRawEvent(const AnalyticsEvent& event) {
    try {
        m_queue.enqueue(event);
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[Analytics] 事件入队失败"), QString::fromUtf8(e.what()));
        // The caller sees no exception; with nothing stored, no flush is started for this event.
        return;
    }
    triggerFlush();
}

void AnalyticsServiceImpl::triggerFlush() {
    if (m_flushing) {
        m_flushAgain = true;
        return;
    }
    // Both flags are set before the call because runFlush() runs at once up to its first real
    // suspension and can even finish before returning, for instance when the queue is empty.
    m_flushAgain = false;
    m_flushing = true;
    runFlush();
}

QCoro::Task<> AnalyticsServiceImpl::runFlush() {
    QPointer<AnalyticsServiceImpl> self(this);
    co_await doFlush();
    if (!self)
        co_return;
    // Cleared before the signal so that a slot can start a new flush itself.
    m_flushing = false;
    emit flushFinished();
    // A slot may have deleted the service, hence the second check. Five reports during one flush
    // lead to one further flush, not five.
    if (self && m_flushAgain && m_initialized)
        triggerFlush();
}

QCoro::Task<> AnalyticsServiceImpl::doFlush() {
    QPointer<AnalyticsServiceImpl> self(this);
    // The queue of the user active when the flush starts; a sign-in or sign-out meanwhile must not make
    // this flush delete events from another user's queue.
    const QString key = m_queue.currentKey();
    if (m_queue.length(key) == 0)
        co_return;
    const bool canUpload = co_await m_uploader.canUpload();
    if (!self)
        co_return;
    if (!canUpload) {
        AppLogger::debug(QStringLiteral("[Analytics] 未登录，事件保留在队列中等待上传"));
        co_return;
    }
    try {
        // With 120 queued events and no failures the passes send 50, 50 and 20, and the fourth
        // finds the queue empty and ends.
        int droppedInARow = 0;
        std::optional<AnalyticsEvent> previousHead;
        for (;;) {
            const QList<AnalyticsEvent> queued = m_queue.readAll(key);
            if (queued.isEmpty())
                co_return;
            // A head that did not move means the queue was changed under the batch; stop rather than
            // sending the same events again and again.
            if (previousHead && queued.first() == *previousHead)
                co_return;
            previousHead = queued.first();
            AnalyticsEventBatch batch{queued.mid(0, kBatchSize)};
            const int count = static_cast<int>(batch.events.size());

            enum class Outcome { Sent, Dropped, Kept } outcome = Outcome::Kept;
            std::optional<Failure> lastFailure;
            for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
                const VoidResult result = co_await m_uploader.reportEvents(batch);
                if (!self)
                    co_return;
                if (result.isSuccess()) {
                    outcome = Outcome::Sent;
                    break;
                }
                lastFailure = *result.failure();
                // A refusal is final for the batch, so the remaining attempts are skipped.
                if (lastFailure->is(FailureKind::AnalyticsRequest)) {
                    AppLogger::debug(QStringLiteral("[Analytics] 埋点请求被拒绝，丢弃 %1 条事件: %2")
                                         .arg(count)
                                         .arg(lastFailure->message()));
                    outcome = Outcome::Dropped;
                    break;
                }
                // With the default base of 1 s the waits are 1 s after attempt 0 and 2 s after
                // attempt 1; none follows the last attempt.
                if (attempt + 1 < kMaxAttempts) {
                    co_await QCoro::sleepFor(m_timings.retryBaseDelay * (1 << attempt));
                    if (!self)
                        co_return;
                }
            }

            if (outcome == Outcome::Kept) {
                AppLogger::debug(QStringLiteral("[Analytics] flush 批次失败，保留队列等下次触发: %1")
                                     .arg(lastFailure ? lastFailure->toString() : QString()));
                co_return;
            }
            // Refused batches are removed like sent ones, otherwise they would block the events
            // behind them. Three refusals in a row end the flush, and one sent batch resets the
            // count.
            m_queue.removeSent(key, batch.events);
            if (outcome == Outcome::Sent) {
                droppedInARow = 0;
            } else if (++droppedInARow >= kMaxDroppedBatches) {
                co_return;
            }
        }
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[Analytics] _doFlush 异常，本次 flush 中止（队列保留）"),
                         QString::fromUtf8(e.what()));
    }
}

} // namespace tarnwick
