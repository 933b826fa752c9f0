/*
 * Carries out the control operations by handing each one to a use case, repository or monitor, and
 * converts arguments and results between the two sides. Start, delete and update each build their
 * own use case as a local of the coroutine, so it stays alive across the await and shares nothing
 * with a parallel call except the repositories and services passed in. The user's list arrives
 * later through setUserList, so the methods that need it must cope with its absence.
 */
#include "control/LifecycleControlServices.h"

#include "accounts/SdkTokenIssuanceService.h"
#include "catalogue/MyScript.h"
#include "lifecycle/CheckAndUpdateScriptUseCase.h"
#include "lifecycle/ProcessMonitor.h"
#include "lifecycle/StartAssistantUseCase.h"
#include "link/AssistantWSServer.h"

namespace tarnwick {

LifecycleControlServices::LifecycleControlServices(SdkTokenIssuanceService& sdkTokens,
                                                   std::shared_ptr<AssistantControlRepository> processes,
                                                   AssistantWSServer* linkServer,
                                                   std::shared_ptr<ScriptRepository> scripts,
                                                   ProcessMonitor& monitor, DeleteTimings deleteTimings,
                                                   const Clock& clock)
    : m_sdkTokens(sdkTokens)
    , m_processes(std::move(processes))
    , m_linkServer(linkServer)
    , m_scripts(std::move(scripts))
    , m_monitor(monitor)
    , m_deleteTimings(deleteTimings)
    , m_clock(clock) {}

QCoro::Task<Result<SdkTokenData>> LifecycleControlServices::issueSdkToken(QString assistantId,
                                                                          bool forceNew) {
    return m_sdkTokens.getOrCreate(std::move(assistantId), forceNew);
}

QCoro::Task<Result<ControlledProcess>> LifecycleControlServices::startAssistant(ScriptModel script,
                                                                                UpdateCallbacks callbacks) {
    StartAssistantUseCase useCase(m_processes, m_linkServer, m_scripts,
                                  CheckAndUpdateScriptUseCase(m_scripts));
    const Result<LaunchedProcess> launched = co_await useCase.execute(
        script, callbacks.onUpdateStart, callbacks.onPhaseChange, callbacks.onProgress);
    // The two Result types differ, so a failure is unwrapped and returned anew as a failed
    // Result<ControlledProcess>; value() is read only after this check.
    if (launched.isFailure())
        co_return *launched.failure();
    const LaunchedProcess& process = launched.value();
    co_return ControlledProcess{process.assistantId, process.pid, process.startTime};
}

QCoro::Task<VoidResult> LifecycleControlServices::deleteAssistant(QString assistantId,
                                                                  AssistantControlStatus status) {
    // m_deleteSteps is a member, not a local, because it has to outlive this single call.
    DeleteAssistantUseCase useCase(m_processes, m_linkServer, m_scripts, m_deleteTimings, m_clock,
                                   &m_deleteSteps);
    // The use case knows only the activity, so details such as the PID in the status are not
    // handed on.
    const AssistantActivity activity = activityOf(status);
    const VoidResult result = co_await useCase.execute(assistantId, activity);
    co_return result;
}

QCoro::Task<Result<bool>> LifecycleControlServices::checkAndUpdate(QString assistantId,
                                                                   UpdateCallbacks callbacks) {
    CheckAndUpdateScriptUseCase useCase(m_scripts);
    const CheckAndUpdateScriptParams params{assistantId, callbacks.onUpdateStart, callbacks.onPhaseChange,
                                            callbacks.onProgress};
    const Result<bool> result = co_await useCase.execute(params);
    co_return result;
}

QCoro::Task<Result<ScriptModel>> LifecycleControlServices::scriptDetail(QString assistantId) {
    // Hands back the repository's own task; there is nothing to do after it completes.
    return m_scripts->getScriptDetail(std::move(assistantId));
}

bool LifecycleControlServices::isInUserList(const QString& assistantId) const {
    // Without a list, or once the list object is destroyed and the QPointer is null, every id
    // counts as not the user's.
    return m_myScripts && m_myScripts->findScriptById(assistantId).has_value();
}

void LifecycleControlServices::reloadUserList() {
    // A reload after an update keeps what the user searched for or filtered by.
    if (m_myScripts)
        m_myScripts->loadData();
}

void LifecycleControlServices::dropProcessRecord(const QString& assistantId) {
    m_processes->removeProcess(assistantId);
}

QCoro::Task<VoidResult> LifecycleControlServices::forceStop(QString assistantId) {
    // Nothing is awaited here: stop() has already returned when the task gets its result.
    co_return m_processes->stop(assistantId);
}

bool LifecycleControlServices::isProcessAlive(qint64 pid, std::optional<QDateTime> expectedStart) const {
    return m_monitor.isAlive(pid, expectedStart);
}

} // namespace tarnwick
