#pragma once

#include "catalogue/ScriptModel.h"
#include "catalogue/ScriptRepository.h"
#include "lifecycle/AssistantControlRepository.h"
#include "lifecycle/CheckAndUpdateScriptUseCase.h"

#include <QPointer>
#include <memory>

namespace tarnwick {

class AssistantWSServer;

// Prepares and launches one assistant: refuses a forcibly delisted one, brings the local link up, makes
// sure the newest verified package is installed (falling back to the installed one when the check
// fails) and starts it.
class StartAssistantUseCase {
public:
    StartAssistantUseCase(std::shared_ptr<AssistantControlRepository> processes,
                          AssistantWSServer* linkServer, std::shared_ptr<ScriptRepository> scripts,
                          CheckAndUpdateScriptUseCase checkAndUpdate);

    QCoro::Task<Result<LaunchedProcess>> execute(ScriptModel script, UpdateStartCallback onUpdateStart,
                                                 PhaseChangeCallback onPhaseChange,
                                                 DownloadProgress onProgress);

private:
    std::shared_ptr<AssistantControlRepository> m_processes;
    QPointer<AssistantWSServer> m_linkServer;
    std::shared_ptr<ScriptRepository> m_scripts;
    CheckAndUpdateScriptUseCase m_checkAndUpdate;
};

} // namespace tarnwick
