#pragma once

#include "platform/process/ProcessBackend.h"

namespace tarnwick {

// POSIX backend: the package is executed directly (fork, setsid, fork, execve) so it is reparented away
// from the client and survives it; liveness from kill(pid, 0) and the start time in /proc/<pid>/stat.
class PosixProcessBackend final : public ProcessBackend {
public:
    Result<StartedProcess> launchDetached(const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& environment) override;
    bool isAlive(qint64 pid, const std::optional<QDateTime>& expectedStart) override;
    std::optional<QDateTime> processStartTime(qint64 pid) override;
    TerminateOutcome terminate(const StartedProcess& process, int waitMs) override;
    void release(const StartedProcess& process) override;
    Result<void> makeExecutable(const QString& path) override;
};

} // namespace tarnwick
