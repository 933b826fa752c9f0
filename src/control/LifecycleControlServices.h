#pragma once

#include "control/ControlServices.h"
#include "core/Clock.h"
#include "lifecycle/DeleteAssistantUseCase.h"

#include <QPointer>
#include <memory>

namespace tarnwick {

class AssistantControlRepository;
class AssistantWSServer;
class MyScript;
class ProcessMonitor;
class ScriptRepository;
class SdkTokenIssuanceService;

// The production ControlServices: a new start or delete use case for every action, the SDK token
// service, the process records and the operating system's view of process liveness. The user's list is
// the my-assistants list (set once it exists).
class LifecycleControlServices final : public ControlServices {
public:
    LifecycleControlServices(SdkTokenIssuanceService& sdkTokens,
                             std::shared_ptr<AssistantControlRepository> processes,
                             AssistantWSServer* linkServer, std::shared_ptr<ScriptRepository> scripts,
                             ProcessMonitor& monitor, DeleteTimings deleteTimings = {},
                             const Clock& clock = Clock::system());

    void setUserList(MyScript* myScripts) { m_myScripts = myScripts; }

    QCoro::Task<Result<SdkTokenData>> issueSdkToken(QString assistantId, bool forceNew) override;
    QCoro::Task<Result<ControlledProcess>> startAssistant(ScriptModel script,
                                                          UpdateCallbacks callbacks) override;
    QCoro::Task<VoidResult> deleteAssistant(QString assistantId, AssistantControlStatus status) override;
    QCoro::Task<Result<bool>> checkAndUpdate(QString assistantId, UpdateCallbacks callbacks) override;
    QCoro::Task<Result<ScriptModel>> scriptDetail(QString assistantId) override;
    bool isInUserList(const QString& assistantId) const override;
    void reloadUserList() override;
    void dropProcessRecord(const QString& assistantId) override;
    QCoro::Task<VoidResult> forceStop(QString assistantId) override;
    bool isProcessAlive(qint64 pid, std::optional<QDateTime> expectedStart) const override;

private:
    SdkTokenIssuanceService& m_sdkTokens;
    std::shared_ptr<AssistantControlRepository> m_processes;
    QPointer<AssistantWSServer> m_linkServer;
    std::shared_ptr<ScriptRepository> m_scripts;
    ProcessMonitor& m_monitor;
    DeleteTimings m_deleteTimings;
    const Clock& m_clock;
    QPointer<MyScript> m_myScripts;
    // The pending waits of deletes under way are its timers: they end with these services.
    QObject m_deleteSteps;
};

} // namespace tarnwick
