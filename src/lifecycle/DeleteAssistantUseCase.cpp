#include "lifecycle/DeleteAssistantUseCase.h"

#include "analytics/AnalyticsService.h"
#include "core/AppLogger.h"
#include "core/SignalAwait.h"
#include "lifecycle/TaskCompletion.h"
#include "link/AssistantWSServer.h"

#include <QCoro/QCoroTimer>
#include <chrono>

namespace tarnwick {

namespace {

struct DeleteRun {
    std::shared_ptr<AssistantControlRepository> processes;
    QPointer<AssistantWSServer> linkServer;
    std::shared_ptr<ScriptRepository> scripts;
    DeleteTimings timings;
    const Clock* clock;
    QString id;
    AssistantActivity status;
    qint64 startedMs;
    std::shared_ptr<TaskCompletion> completion;
    std::optional<VoidResult> result;
};

QCoro::Task<> runSteps(std::shared_ptr<DeleteRun> run) {
    const QString& id = run->id;
    const bool wasRunning =
        run->status == AssistantActivity::running || run->status == AssistantActivity::starting;
    try {
        if (run->status == AssistantActivity::stopping)
            co_await QCoro::sleepFor(std::chrono::milliseconds(run->timings.stoppingWaitMs));

        if (wasRunning) {
            const bool sent = run->linkServer && run->linkServer->sendCommand(id, QStringLiteral("DELETE"),
                                                                              QStringLiteral("CLIENT"));
            if (!sent) {
                const auto stopped = run->processes->stop(id);
                if (stopped.isFailure())
                    AppLogger::warning(QStringLiteral("[DeleteUseCase] 强制停止失败，继续执行删除: ") + id);
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(run->timings.exitWaitMs));
        }

        if (run->linkServer)
            run->linkServer->connectionManager().removeConnection(id);
        run->processes->removeProcess(id);

        const auto deleted = co_await run->scripts->deleteScript(id);
        if (deleted.isFailure()) {
            AppLogger::error(QStringLiteral("[DeleteUseCase] 删除缓存失败: ") + id,
                             deleted.failure()->message());
            run->result = deleted;
        } else {
            const qint64 elapsed = run->clock->nowMs() - run->startedMs;
            AnalyticsService::reportEvent(
                QStringLiteral("script_offline_deleted"),
                {{QStringLiteral("script_id"), id},
                 {QStringLiteral("delete_reason"), QStringLiteral("user_initiated")},
                 {QStringLiteral("delete_duration_ms"), elapsed},
                 {QStringLiteral("was_running"), wasRunning}});
            AppLogger::info(QStringLiteral("[DeleteUseCase] 删除完成: %1 (耗时 %2ms)").arg(id).arg(elapsed));
            run->result = VoidResult{};
        }
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("[DeleteUseCase] 删除异常: ") + id, QString::fromUtf8(e.what()));
        run->result = DeleteFailure(QStringLiteral("删除失败，请稍后重试"));
    }
    run->completion->markFinished();
}

} // namespace

DeleteAssistantUseCase::DeleteAssistantUseCase(std::shared_ptr<AssistantControlRepository> processes,
                                               AssistantWSServer* linkServer,
                                               std::shared_ptr<ScriptRepository> scripts,
                                               DeleteTimings timings, const Clock& clock)
    : m_processes(std::move(processes))
    , m_linkServer(linkServer)
    , m_scripts(std::move(scripts))
    , m_timings(timings)
    , m_clock(clock) {}

QCoro::Task<VoidResult> DeleteAssistantUseCase::execute(QString assistantId,
                                                        std::optional<AssistantActivity> status) {
    auto run = std::make_shared<DeleteRun>(
        DeleteRun{m_processes, m_linkServer, m_scripts, m_timings, &m_clock, assistantId,
                  status.value_or(AssistantActivity::idle), m_clock.nowMs(),
                  std::make_shared<TaskCompletion>(), std::nullopt});
    const int limitMs = m_timings.overallLimitMs;
    // The steps keep running when the limit passes; only the answer to the caller is given early.
    runSteps(run);
    if (!run->completion->isFinished())
        co_await awaitSignal(run->completion.get(), &TaskCompletion::finished,
                             std::chrono::milliseconds(limitMs));
    if (!run->result) {
        AppLogger::error(QStringLiteral("[DeleteUseCase] 删除超时: ") + assistantId);
        co_return DeleteFailure(QStringLiteral("删除操作超时，请稍后重试"));
    }
    co_return *run->result;
}

} // namespace tarnwick
