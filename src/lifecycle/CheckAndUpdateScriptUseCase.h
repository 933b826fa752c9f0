#pragma once

#include "catalogue/ScriptRepository.h"

#include <memory>

namespace tarnwick {

struct CheckAndUpdateScriptParams {
    QString assistantId;
    UpdateStartCallback onUpdateStart;
    PhaseChangeCallback onPhaseChange;
    DownloadProgress onProgress;
};

// Makes sure the newest published package of an assistant is on disk before it starts.
class CheckAndUpdateScriptUseCase {
public:
    explicit CheckAndUpdateScriptUseCase(std::shared_ptr<ScriptRepository> repository);

    // True when a new package was installed, false when the installed one is current.
    QCoro::Task<Result<bool>> execute(CheckAndUpdateScriptParams params);

private:
    std::shared_ptr<ScriptRepository> m_repository;
};

} // namespace tarnwick
