/*
 * Deletes an assistant through a chain of steps: wait if it is already stopping, ask it to quit or
 * force it if it runs, wait for its exit, then drop its connection, record and package. The waits
 * are timers, and every step shares one run object holding the inputs and the result. The caller's
 * coroutine starts the chain and waits for the completion signal up to the overall limit, while
 * the chain itself may go on after that.
 */
#include "lifecycle/DeleteAssistantUseCase.h"

#include "analytics/AnalyticsService.h"
#include "core/AppLogger.h"
#include "core/SignalAwait.h"
#include "lifecycle/TaskCompletion.h"
#include "link/AssistantWSServer.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>

namespace tarnwick {

namespace {

// Held by shared pointer in the timer callbacks and coroutine frames, so it lives as long as the
// last pending step, even after the caller has its answer. The clock is a bare pointer and must
// outlive the run.
struct DeleteRun {
    std::shared_ptr<AssistantControlRepository> processes;
    QPointer<AssistantWSServer> linkServer;
    std::shared_ptr<ScriptRepository> scripts;
    DeleteTimings timings;
    const Clock* clock;
    QString id;
    // A snapshot from the start of the run, not refreshed while the steps proceed.
    AssistantActivity status;
    qint64 startedMs;
    std::shared_ptr<TaskCompletion> completion;
    // Empty until the last step has ended; still empty after the wait means the limit passed.
    std::optional<VoidResult> result;
};

// An assistant in the stopping state does not count: after its extra wait it goes straight to the
// last step, with no quit command and no forced stop.
bool wasRunning(const DeleteRun& run) {
    return run.status == AssistantActivity::running || run.status == AssistantActivity::starting;
}

// The last step: the package leaves the user's list and the disk.
QCoro::Task<> retire(std::shared_ptr<DeleteRun> run) {
    // The reference stays valid across the co_await because the coroutine frame holds its own
    // share of the run.
    const QString& id = run->id;
    try {
        if (run->linkServer)
            run->linkServer->connectionManager().removeConnection(id);
        // An assistant that quit on command still has its record; dropping it here releases the
        // process and lets the id be started again. This happens even when deleting the package
        // then fails.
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
                 {QStringLiteral("was_running"), wasRunning(*run)}});
            AppLogger::info(QStringLiteral("[DeleteUseCase] 删除完成: %1 (耗时 %2ms)").arg(id).arg(elapsed));
            run->result = VoidResult{};
        }
    } catch (const std::exception& e) {
        // No caller awaits this coroutine, so the exception is turned into a result here;
        // otherwise the completion would not be marked and the caller would wait out the whole
        // limit.
        AppLogger::error(QStringLiteral("[DeleteUseCase] 删除异常: ") + id, QString::fromUtf8(e.what()));
        run->result = DeleteFailure(QStringLiteral("删除失败，请稍后重试"));
    }
    // Must come after the result is set, since the waiting caller reads it as soon as it is woken.
    run->completion->markFinished();
}

// Runs `step` after `ms` on a timer of `owner`: no coroutine sleeps through the wait, and when the owner
// goes (the client quits) the pending step goes with it instead of a suspended frame staying behind.
void after(QObject* owner, int ms, std::function<void()> step) {
    QTimer::singleShot(ms, owner, std::move(step));
}

// A running assistant is told to quit (or stopped), then given time to exit before its package goes.
void stopThenRetire(std::shared_ptr<DeleteRun> run, QObject* owner) {
    if (!wasRunning(*run)) {
        retire(std::move(run));
        return;
    }
    const QString& id = run->id;
    const bool sent = run->linkServer &&
                      run->linkServer->sendCommand(id, QStringLiteral("DELETE"), QStringLiteral("CLIENT"));
    // Forced only when there is no link server or the command was not sent. A failed stop is just
    // logged, and the deletion goes on.
    if (!sent) {
        const auto stopped = run->processes->stop(id);
        if (stopped.isFailure())
            AppLogger::warning(QStringLiteral("[DeleteUseCase] 强制停止失败，继续执行删除: ") + id);
    }
    after(owner, run->timings.exitWaitMs, [run] { retire(run); });
}

// With the default timings, an idle assistant reaches the last step at once, a running one after 3
// s, and a stopping one also after 3 s.
void startSteps(std::shared_ptr<DeleteRun> run, QObject* owner) {
    if (run->status == AssistantActivity::stopping)
        after(owner, run->timings.stoppingWaitMs, [run, owner] { stopThenRetire(run, owner); });
    else
        stopThenRetire(std::move(run), owner);
}

} // namespace

DeleteAssistantUseCase::DeleteAssistantUseCase(std::shared_ptr<AssistantControlRepository> processes,
                                               AssistantWSServer* linkServer,
                                               std::shared_ptr<ScriptRepository> scripts,
                                               DeleteTimings timings, const Clock& clock, QObject* stepOwner)
    : m_processes(std::move(processes))
    , m_linkServer(linkServer)
    , m_scripts(std::move(scripts))
    , m_timings(timings)
    , m_clock(clock)
    , m_stepOwner(stepOwner ? stepOwner : QCoreApplication::instance()) {}

QCoro::Task<VoidResult> DeleteAssistantUseCase::execute(QString assistantId,
                                                        std::optional<AssistantActivity> status) {
    // The initializers follow the field order of DeleteRun, so a new field must be added at the
    // same position in both.
    auto run = std::make_shared<DeleteRun>(
        DeleteRun{m_processes, m_linkServer, m_scripts, m_timings, &m_clock, assistantId,
                  status.value_or(AssistantActivity::idle), m_clock.nowMs(),
                  std::make_shared<TaskCompletion>(), std::nullopt});
    // Read before suspending; after the wait only locals and parameters are used, none of this
    // object's members.
    const int limitMs = m_timings.overallLimitMs;
    // The steps keep running when the limit passes; only the answer to the caller is given early.
    startSteps(run, m_stepOwner);
    // An idle assistant's deletion can finish inside startSteps. Its signal has then already been
    // sent, and waiting for it would last until the limit.
    if (!run->completion->isFinished())
        co_await awaitSignal(run->completion.get(), &TaskCompletion::finished,
                             std::chrono::milliseconds(limitMs));
    // The result decides, not how the wait ended. A deletion that completes after this point is
    // logged by its own step, but the caller has already been told it timed out.
    if (!run->result) {
        AppLogger::error(QStringLiteral("[DeleteUseCase] 删除超时: ") + assistantId);
        co_return DeleteFailure(QStringLiteral("删除操作超时，请稍后重试"));
    }
    co_return *run->result;
}

} // namespace tarnwick
