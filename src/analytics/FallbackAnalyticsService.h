#pragma once

#include "analytics/AnalyticsService.h"
#include "core/Clock.h"

#include <QList>

namespace tarnwick {

// Keeps events in memory until the real service is installed (or for the whole run, when creating the
// real service failed). Unbounded: it only lives through start-up.
class FallbackAnalyticsService final : public AnalyticsService {
    Q_OBJECT
public:
    explicit FallbackAnalyticsService(const Clock& clock = Clock::system(), QObject* parent = nullptr);

    QCoro::Task<> ensureInitialized() override;
    void enqueueRawEvent(const AnalyticsEvent& event) override;

    const QList<AnalyticsEvent>& bufferedEvents() const { return m_buffer; }
    // Hands every buffered event, oldest first, to `target` and empties the buffer.
    void flushTo(AnalyticsService& target);

protected:
    void record(const QString& eventName, const QVariantMap& parameters) override;
    void retire(AnalyticsService& successor) override;

private:
    const Clock& m_clock;
    QList<AnalyticsEvent> m_buffer;
};

} // namespace tarnwick
