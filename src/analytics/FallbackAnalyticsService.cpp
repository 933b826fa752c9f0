/*
 * Holds events in a list until another service takes over, when retire() passes them on through
 * the successor's enqueueRawEvent().
 */
#include "analytics/FallbackAnalyticsService.h"

#include "core/AppLogger.h"

namespace tarnwick {

FallbackAnalyticsService::FallbackAnalyticsService(const Clock& clock, QObject* parent)
    : AnalyticsService(parent)
    , m_clock(clock) {}

QCoro::Task<> FallbackAnalyticsService::ensureInitialized() {
    co_return;
}

void FallbackAnalyticsService::enqueueRawEvent(const AnalyticsEvent& event) {
    m_buffer.append(event);
}

void FallbackAnalyticsService::record(const QString& eventName, const QVariantMap& parameters) {
    AnalyticsEvent event;
    event.eventName = eventName;
    event.timestamp = m_clock.nowMs();
    // The user id keeps its default, since this class has no source for the signed-in user.
    event.parameters = parameters;
    m_buffer.append(event);
}

void FallbackAnalyticsService::flushTo(AnalyticsService& target) {
    // The buffer is emptied before the loop, so a second hand-over cannot deliver the same events
    // twice.
    const QList<AnalyticsEvent> events = std::exchange(m_buffer, {});
    for (const AnalyticsEvent& event : events)
        target.enqueueRawEvent(event);
    AppLogger::debug(QStringLiteral("[Analytics] fallback 缓冲 %1 条事件已转储（保留原始 timestamp/userId）")
                         .arg(events.size()));
}

void FallbackAnalyticsService::retire(AnalyticsService& successor) {
    flushTo(successor);
}

} // namespace tarnwick
