#pragma once

#include "catalogue/AssistantActivity.h"
#include "catalogue/ScriptRepository.h"
#include "core/Clock.h"
#include "lifecycle/AssistantControlRepository.h"

#include <QPointer>
#include <memory>

namespace tarnwick {

class AssistantWSServer;

struct DeleteTimings {
    int overallLimitMs = 30'000;
    int stoppingWaitMs = 3'000; // an assistant already stopping gets this long first
    int exitWaitMs = 3'000;     // after STOP (or a forced stop) before the package is retired
};

// Stops an assistant if needed and removes it from the user's list and the disk, within 30 seconds.
class DeleteAssistantUseCase {
public:
    // `stepOwner` bounds the steps that wait (for an assistant to stop or exit): they are timers of it and
    // go with it; without one, the application object.
    DeleteAssistantUseCase(std::shared_ptr<AssistantControlRepository> processes,
                           AssistantWSServer* linkServer, std::shared_ptr<ScriptRepository> scripts,
                           DeleteTimings timings = {}, const Clock& clock = Clock::system(),
                           QObject* stepOwner = nullptr);

    // `status` is the assistant's state when the user confirmed; absent counts as idle.
    QCoro::Task<VoidResult> execute(QString assistantId, std::optional<AssistantActivity> status);

private:
    std::shared_ptr<AssistantControlRepository> m_processes;
    QPointer<AssistantWSServer> m_linkServer;
    std::shared_ptr<ScriptRepository> m_scripts;
    DeleteTimings m_timings;
    const Clock& m_clock;
    QPointer<QObject> m_stepOwner;
};

} // namespace tarnwick
