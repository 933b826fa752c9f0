/*
 * Builds the environment and argument for an assistant process and starts it detached through the
 * process backend. launchDetached() checks the file, tries to make it executable, then hands the
 * backend the environment from childEnvironment(), which is built anew for each launch because the
 * link port and device id can change. The link server is held through a QPointer, so a destroyed
 * server reads as null and the child gets no link address.
 */
#include "lifecycle/ScriptLauncher.h"

#include "core/AppLogger.h"
#include "link/AssistantWSServer.h"

#include <QFileInfo>

namespace tarnwick {

namespace {
// An assistant that follows the proxy environment must still reach the link on loopback directly.
QString withLoopbackExcluded(const QString& noProxy) {
    QStringList entries = noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& entry : entries)
        entry = entry.trimmed();
    for (const QString loopback :
         {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("::1")})
        if (!entries.contains(loopback, Qt::CaseInsensitive))
            entries << loopback;
    return entries.join(QLatin1Char(','));
}
} // namespace

ScriptLauncher::ScriptLauncher(AssistantWSServer* linkServer, DeviceIdProvider deviceId,
                               std::shared_ptr<ProcessBackend> backend, const Clock& clock)
    : m_linkServer(linkServer)
    , m_deviceId(std::move(deviceId))
    , m_backend(std::move(backend))
    , m_clock(clock) {}

bool ScriptLauncher::exists(const QString& path) const {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QProcessEnvironment ScriptLauncher::childEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    // Each spelling is extended from its own inherited value, so neither overwrites the other
    // where names are case-sensitive.
    for (const QString name : {QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY")})
        env.insert(name, withLoopbackExcluded(env.value(name)));
    // Values inherited from the client's own environment are dropped first, or a child could
    // receive a stale address or id when the inserts below are skipped.
    env.remove(QStringLiteral("KIVO_WS_URL"));
    env.remove(QStringLiteral("KIVO_DEVICE_ID"));
    if (m_linkServer && m_linkServer->isRunning())
        env.insert(QStringLiteral("KIVO_WS_URL"),
                   QStringLiteral("ws://%1:%2").arg(m_linkServer->host()).arg(m_linkServer->actualPort()));
    // The provider may be an empty std::function, and calling that would throw.
    const QString deviceId = m_deviceId ? m_deviceId() : QString();
    if (!deviceId.isEmpty())
        env.insert(QStringLiteral("KIVO_DEVICE_ID"), deviceId);
    return env;
}

Result<LaunchedProcess> ScriptLauncher::launchDetached(const QString& assistantId,
                                                       const QString& executablePath) {
    if (!exists(executablePath)) {
        AppLogger::error(QStringLiteral("[ScriptLauncher] 辅助文件不存在: ") + executablePath);
        return StartupFailure(QStringLiteral("辅助文件不存在: ") + executablePath);
    }
    // A failure here is only logged; whether the file can run is left to the launch itself.
    if (const auto made = m_backend->makeExecutable(executablePath); made.isFailure())
        AppLogger::warning(QStringLiteral("[ScriptLauncher] 设置执行权限失败: ") + made.failure()->message());

    // Made absolute so that the program does not depend on a working directory or search path.
    const QString program = QFileInfo(executablePath).absoluteFilePath();
    const auto started = m_backend->launchDetached(program, {QStringLiteral("--assistant-id=") + assistantId},
                                                   childEnvironment());
    if (started.isFailure()) {
        AppLogger::error(QStringLiteral("[ScriptLauncher] 辅助进程启动失败: ") + executablePath,
                         started.failure()->message());
        return StartupFailure(QStringLiteral("辅助进程启动失败: ") + executablePath);
    }
    LaunchedProcess launched{assistantId, started.value().pid, started.value(), m_clock.now()};
    AppLogger::info(
        QStringLiteral("✅ [ScriptLauncher] 辅助进程已启动: %1 (PID %2)，停止经本地连接的 STOP 指令完成")
            .arg(assistantId)
            .arg(launched.pid));
    return launched;
}

} // namespace tarnwick
