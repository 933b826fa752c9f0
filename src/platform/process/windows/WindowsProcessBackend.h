/*
 * Fits Windows processes into the platform-neutral backend interface. The class has no fields of
 * its own: what must survive between launch, terminate and release travels in the StartedProcess
 * value, which the caller keeps until it has released it.
 */
#pragma once

#include "platform/process/ProcessBackend.h"

namespace tarnwick {

// Windows backend: CreateProcessW on the package itself and kernel32 liveness (Win32Process).
class WindowsProcessBackend final : public ProcessBackend {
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
