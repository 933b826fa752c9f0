#pragma once

#include "analytics/AnalyticsEvent.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace tarnwick {

// The one entry through which every part of the client reports usage and reliability events:
//
//     AnalyticsService::reportEvent(QStringLiteral("script_start_click"), {{"script_id", id}, ...});
//
// (`AnalyticsService::instance().reportEvent(...)` is the same call.) Reporting returns at once, never
// blocks and never throws; events reported before start-up installs the real service wait in an
// in-memory buffer and are handed over, with their original timestamps, when it is installed.
// Parameters must never carry a secret.
class AnalyticsService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The process-wide instance. Without an installed service this is an in-memory fallback buffer.
    static AnalyticsService& instance();
    // Installs `service` as the process-wide instance (taking ownership). The events buffered by a
    // fallback are handed over to it; a previously installed real service is disposed of.
    static void setInstance(std::unique_ptr<AnalyticsService> service);

    // Reports through the process-wide instance. Safe to call from any thread.
    static void reportEvent(const QString& eventName, const QVariantMap& parameters = {}) noexcept;

    virtual QCoro::Task<> ensureInitialized() = 0;
    // Queues an already built event unchanged (timestamp and user id kept).
    virtual void enqueueRawEvent(const AnalyticsEvent& event) = 0;

protected:
    virtual void record(const QString& eventName, const QVariantMap& parameters) = 0;
    // Called when another service replaces this one as the process-wide instance.
    virtual void retire(AnalyticsService& successor) = 0;
};

} // namespace tarnwick
