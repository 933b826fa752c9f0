/*
 * Takes an assistant from the user's start request to a running process. It refuses assistants
 * forced offline, makes sure the local link server listens, runs the version check and update, and
 * then starts the file through the control repository. A failed check is not fatal while an
 * installed copy exists: that copy is started instead. The link server comes before the launch
 * because the child has to connect to it.
 */
#include "lifecycle/StartAssistantUseCase.h"

#include "analytics/AnalyticsService.h"
#include "core/AppLogger.h"
#include "link/AssistantWSServer.h"

namespace tarnwick {

StartAssistantUseCase::StartAssistantUseCase(std::shared_ptr<AssistantControlRepository> processes,
                                             AssistantWSServer* linkServer,
                                             std::shared_ptr<ScriptRepository> scripts,
                                             CheckAndUpdateScriptUseCase checkAndUpdate)
    : m_processes(std::move(processes))
    , m_linkServer(linkServer)
    , m_scripts(std::move(scripts))
    , m_checkAndUpdate(std::move(checkAndUpdate)) {}

QCoro::Task<Result<LaunchedProcess>> StartAssistantUseCase::execute(ScriptModel script,
                                                                    UpdateStartCallback onUpdateStart,
                                                                    PhaseChangeCallback onPhaseChange,
                                                                    DownloadProgress onProgress) {
    // Everything the flow needs is copied out first: the use case may be gone before it resumes.
    const auto processes = m_processes;
    const auto scripts = m_scripts;
    // A QPointer does not keep the server alive, so it is tested for null before use.
    const QPointer<AssistantWSServer> linkServer = m_linkServer;
    CheckAndUpdateScriptUseCase checkAndUpdate = m_checkAndUpdate;
    const QString id = script.id;

    // Tested before anything else, so a blocked assistant causes neither a server start nor a
    // download.
    if (script.isForceOffline) {
        AppLogger::info(QStringLiteral("[StartAssistant] 辅助已被强制下架，拦截启动: ") + id);
        co_return PermissionFailure(QStringLiteral("该辅助已被强制下架，无法启动"), 4003);
    }

    if (!linkServer || !linkServer->isRunning()) {
        // A server that no longer exists is turned into a failure, so both cases share the error
        // path below.
        const auto started = linkServer ? linkServer->start() : VoidResult(StartupFailure(QString()));
        if (started.isFailure()) {
            AppLogger::error(QStringLiteral("[StartAssistant] WS Server 启动失败"),
                             started.failure()->message());
            co_return StartupFailure(QStringLiteral("本地通信服务启动失败，请稍后重试"));
        }
    }

    // Read before the check, because it serves as the fallback path and tells whether there is
    // anything to fall back to.
    const std::optional<QString> installed = scripts->getScriptLocalPath(id);
    // Named first: this compiler destroys a temporary coroutine argument inside co_await twice.
    CheckAndUpdateScriptParams params{id, onUpdateStart, onPhaseChange, onProgress};
    const auto checked = co_await checkAndUpdate.execute(std::move(params));
    QString path;
    if (checked.isSuccess()) {
        if (checked.value())
            AppLogger::info(QStringLiteral("[StartAssistant] 辅助已更新到最新版本: ") + id);
        // Looked up again, since a first install records its path only during the check. The
        // earlier path is used if the lookup finds nothing.
        path = scripts->getScriptLocalPath(id).value_or(installed.value_or(QString()));
    } else if (!installed) {
        AppLogger::error(QStringLiteral("[StartAssistant] 版本检查失败且无本地文件，无法启动: %1, 错误: %2")
                             .arg(id, checked.failure()->toString()));
        // Nothing is installed and nothing could be fetched, so the original failure is passed on
        // with its code and message.
        co_return *checked.failure();
    } else {
        // An older copy is available, so being offline does not stop the user. The failure is
        // still logged and reported, with 9001 when it carries no code.
        const Failure& f = *checked.failure();
        AppLogger::warning(QStringLiteral("[StartAssistant] 版本检查失败，回退旧版本启动: %1, 错误: %2")
                               .arg(id, f.toString()));
        AnalyticsService::reportEvent(QStringLiteral("script_version_check_fail"),
                                      {{QStringLiteral("script_id"), id},
                                       {QStringLiteral("error_code"), f.code().value_or(9001)},
                                       {QStringLiteral("error_message"), f.message()}});
        path = *installed;
    }

    AppLogger::info(QStringLiteral("[StartAssistant] 启动辅助进程: %1 (%2)").arg(id, path));
    co_return processes->start(id, path);
}

} // namespace tarnwick
