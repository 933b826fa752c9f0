/*
 * Holds the in-memory implementation of the process records, one per assistant id, on top of a
 * launcher it borrows.
 */
#pragma once

#include "lifecycle/AssistantControlRepository.h"
#include "lifecycle/ScriptLauncher.h"

#include <QHash>

namespace tarnwick {

struct ProcessControlTimings {
    int stopWaitMs = 1000; // how long a forced stop waits for the process to be gone
};

class AssistantControlRepositoryImpl : public AssistantControlRepository {
public:
    explicit AssistantControlRepositoryImpl(ScriptLauncher& launcher, ProcessControlTimings timings = {});
    ~AssistantControlRepositoryImpl() override;

    Result<LaunchedProcess> start(const QString& assistantId, const QString& executablePath) override;
    VoidResult stop(const QString& assistantId) override;
    std::optional<LaunchedProcess> getProcess(const QString& assistantId) const override;
    void removeProcess(const QString& assistantId) override;

private:
    // Not owned; it must outlive this object, whose destructor still calls its backend.
    ScriptLauncher& m_launcher;
    ProcessControlTimings m_timings;
    // Each entry stands for a process not yet released, so erase one only together with a release.
    QHash<QString, LaunchedProcess> m_processes;
};

} // namespace tarnwick
