#pragma once

#include "core/Result.h"
#include "lifecycle/LaunchedProcess.h"

#include <optional>

namespace tarnwick {

// The process records of the assistants this client started: at most one per assistant id.
class AssistantControlRepository {
public:
    virtual ~AssistantControlRepository() = default;

    // Refuses while a record for the id exists; otherwise launches and records.
    virtual Result<LaunchedProcess> start(const QString& assistantId, const QString& executablePath) = 0;
    // Forced termination of the recorded process. The record goes only once termination is confirmed.
    virtual VoidResult stop(const QString& assistantId) = 0;
    virtual std::optional<LaunchedProcess> getProcess(const QString& assistantId) const = 0;
    // Drops the record; the process is left alone.
    virtual void removeProcess(const QString& assistantId) = 0;
};

} // namespace tarnwick
