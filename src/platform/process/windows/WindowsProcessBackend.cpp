/*
 * Turns Qt process requests into calls on the Win32 layer and turns the answers back into Qt
 * types. A launch yields a PID plus a process handle stored as a qint64; terminate and release
 * take that same pair back. The value -1 stands for "no handle held" throughout, and a launched
 * process must be handed to release once so that its handle is closed.
 */
#include "platform/process/windows/WindowsProcessBackend.h"

#include "platform/process/windows/Win32Process.h"

#include <QDir>

namespace tarnwick {

Result<StartedProcess> WindowsProcessBackend::launchDetached(const QString& program,
                                                             const QStringList& arguments,
                                                             const QProcessEnvironment& environment) {
    // The check ignores case, so "tool.EXE" passes, while "run.bat" is refused before any process
    // is created.
    if (!program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return StartupFailure(QStringLiteral("不是可执行的辅助程序: ") + program);
    std::vector<std::wstring> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdWString());
    std::vector<std::pair<std::wstring, std::wstring>> env;
    for (const QString& name : environment.keys())
        env.emplace_back(name.toStdWString(), environment.value(name).toStdWString());
    // Qt paths use forward slashes; "C:/app/tool.exe" becomes a backslash path before it is used
    // as the application name.
    const auto launched = win32::launchDetached(QDir::toNativeSeparators(program).toStdWString(), args, env);
    if (!launched.error.empty())
        return StartupFailure(QString::fromStdWString(launched.error));
    // Ownership of the handle moves to the caller here, hidden in an integer.
    return StartedProcess{launched.pid, reinterpret_cast<qint64>(launched.process)};
}

bool WindowsProcessBackend::isAlive(qint64 pid, const std::optional<QDateTime>& expectedStart) {
    // Stays empty without an expected start, so no creation time is passed to compare against a
    // reused PID.
    std::optional<std::int64_t> expected;
    if (expectedStart)
        expected = expectedStart->toMSecsSinceEpoch();
    return win32::isAlive(static_cast<std::uint32_t>(pid), expected);
}

std::optional<QDateTime> WindowsProcessBackend::processStartTime(qint64 pid) {
    const auto ms = win32::processStartUnixMs(static_cast<std::uint32_t>(pid));
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

TerminateOutcome WindowsProcessBackend::terminate(const StartedProcess& process, int waitMs) {
    // With a null handle the Win32 layer goes by the PID instead.
    void* handle = process.handle == -1 ? nullptr : reinterpret_cast<void*>(process.handle);
    switch (win32::terminate(handle, static_cast<std::uint32_t>(process.pid),
                             static_cast<std::uint32_t>(waitMs))) {
    case win32::TerminateResult::Terminated:
        return TerminateOutcome::Terminated;
    case win32::TerminateResult::StillRunning:
        return TerminateOutcome::StillRunning;
    case win32::TerminateResult::Failed:
        return TerminateOutcome::Failed;
    }
    // Reached only by a value outside the three enumerators; it counts as a failure.
    return TerminateOutcome::Failed;
}

void WindowsProcessBackend::release(const StartedProcess& process) {
    if (process.handle != -1)
        win32::closeHandle(reinterpret_cast<void*>(process.handle));
}

Result<void> WindowsProcessBackend::makeExecutable(const QString&) {
    return {};
}

} // namespace tarnwick
