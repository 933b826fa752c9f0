#include "analytics/AnalyticsService.h"

#include "analytics/FallbackAnalyticsService.h"
#include "core/AppLogger.h"

#include <QCoreApplication>
#include <QThread>

namespace tarnwick {

namespace {
// Never destroyed: the instance is used until the very end of the process, and replaced instances are
// deleted through the event loop so that a flush still running on them can see they are gone.
AnalyticsService* g_instance = nullptr;
} // namespace

AnalyticsService& AnalyticsService::instance() {
    if (!g_instance) {
        g_instance = new FallbackAnalyticsService();
        if (auto* app = QCoreApplication::instance())
            g_instance->moveToThread(app->thread());
    }
    return *g_instance;
}

void AnalyticsService::setInstance(std::unique_ptr<AnalyticsService> service) {
    AnalyticsService* previous = g_instance;
    g_instance = service.release();
    if (previous && previous != g_instance) {
        previous->retire(*g_instance);
        previous->deleteLater();
    }
}

void AnalyticsService::reportEvent(const QString& eventName, const QVariantMap& parameters) noexcept {
    try {
        AnalyticsService& target = instance();
        if (QThread::currentThread() != target.thread()) {
            QMetaObject::invokeMethod(
                &target, [eventName, parameters] { reportEvent(eventName, parameters); },
                Qt::QueuedConnection);
            return;
        }
        target.record(eventName, parameters);
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[Analytics] 埋点记录异常"), QString::fromUtf8(e.what()));
    } catch (...) {
        AppLogger::error(QStringLiteral("[Analytics] 埋点记录异常"));
    }
}

} // namespace tarnwick
