/*
 * Tracks started assistants in a map from id to process record and drives the launcher's backend
 * to stop them. A record enters the map only after a successful launch, and its process is
 * released once, on whichever path the record leaves: a confirmed stop, an explicit removal or
 * destruction of the repository. While a record is present, another start for that id is refused.
 */
#include "lifecycle/AssistantControlRepositoryImpl.h"

#include "core/AppLogger.h"

namespace tarnwick {

AssistantControlRepositoryImpl::AssistantControlRepositoryImpl(ScriptLauncher& launcher,
                                                               ProcessControlTimings timings)
    : m_launcher(launcher)
    , m_timings(timings) {}

// Releases what is still recorded without terminating it, so assistants may outlive the client.
// The launcher must still exist at this point.
AssistantControlRepositoryImpl::~AssistantControlRepositoryImpl() {
    for (const LaunchedProcess& p : std::as_const(m_processes))
        m_launcher.backend().release(p.process);
}

Result<LaunchedProcess> AssistantControlRepositoryImpl::start(const QString& assistantId,
                                                              const QString& executablePath) {
    if (m_processes.contains(assistantId))
        return StartupFailure(QStringLiteral("辅助已在运行中，请先停止后再启动"));
    auto launched = m_launcher.launchDetached(assistantId, executablePath);
    // A failed launch leaves no record, so the next start is not refused.
    if (launched.isSuccess())
        m_processes.insert(assistantId, launched.value());
    return launched;
}

VoidResult AssistantControlRepositoryImpl::stop(const QString& assistantId) {
    const auto it = m_processes.constFind(assistantId);
    // No record means there is nothing to stop, which counts as success; callers can stop an id
    // without asking first.
    if (it == m_processes.constEnd())
        return {};
    const LaunchedProcess record = *it;
    const TerminateOutcome outcome = m_launcher.backend().terminate(record.process, m_timings.stopWaitMs);
    switch (outcome) {
    case TerminateOutcome::Terminated:
        AppLogger::info(QStringLiteral("✅ 已强制停止辅助: %1 (PID %2)").arg(assistantId).arg(record.pid));
        m_launcher.backend().release(record.process);
        m_processes.remove(assistantId);
        return {};
    // On a timeout or a failure the record and its process stay in place: stop can be tried again,
    // and start keeps refusing a second copy of an assistant that may still be running.
    case TerminateOutcome::StillRunning:
        AppLogger::warning(QStringLiteral("⚠️ exitCode 等待超时: ") + assistantId);
        break;
    case TerminateOutcome::Failed:
        AppLogger::warning(QStringLiteral("❌ 强制停止失败: %1 (PID %2)").arg(assistantId).arg(record.pid));
        break;
    }
    return StopFailure(QStringLiteral("强制停止辅助失败: ") + assistantId);
}

std::optional<LaunchedProcess> AssistantControlRepositoryImpl::getProcess(const QString& assistantId) const {
    const auto it = m_processes.constFind(assistantId);
    if (it == m_processes.constEnd())
        return std::nullopt;
    return *it;
}

void AssistantControlRepositoryImpl::removeProcess(const QString& assistantId) {
    const auto it = m_processes.constFind(assistantId);
    if (it == m_processes.constEnd())
        return;
    // Release comes before the removal, because removing the entry invalidates the iterator.
    m_launcher.backend().release(it->process);
    m_processes.remove(assistantId);
}

} // namespace tarnwick
