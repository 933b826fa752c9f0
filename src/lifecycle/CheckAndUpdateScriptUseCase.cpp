/*
 * Rejects an empty assistant id, then hands the id and the callbacks to the repository's version
 * check and returns its result unchanged.
 */
#include "lifecycle/CheckAndUpdateScriptUseCase.h"

namespace tarnwick {

CheckAndUpdateScriptUseCase::CheckAndUpdateScriptUseCase(std::shared_ptr<ScriptRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<Result<bool>> CheckAndUpdateScriptUseCase::execute(CheckAndUpdateScriptParams params) {
    if (params.assistantId.isEmpty())
        co_return ValidationFailure(QStringLiteral("scriptId 不能为空"));
    // The coroutine's own share keeps the repository alive while suspended, even if this use case
    // is destroyed meanwhile.
    const auto repository = m_repository;
    // Named locals: this compiler destroys temporary coroutine arguments inside co_await twice.
    QString assistantId = params.assistantId;
    auto onUpdateStart = params.onUpdateStart;
    auto onPhaseChange = params.onPhaseChange;
    auto onProgress = params.onProgress;
    auto updated = co_await repository->checkAndUpdateVersion(
        std::move(assistantId), std::move(onUpdateStart), std::move(onPhaseChange), std::move(onProgress));
    co_return updated;
}

} // namespace tarnwick
