#pragma once

#include "core/Result.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tarnwick {

// A process the client started. `handle` is the backend's own reference to it (on Windows the process
// handle, kept so that a forced stop terminates exactly this process); -1 when the backend has none.
// `startTime` is the start time the operating system gave the process, when it could be read: without a
// handle it is what tells this process apart from a later one that got the same PID.
struct StartedProcess {
    qint64 pid = 0;
    qint64 handle = -1;
    std::optional<QDateTime> startTime;
};

enum class TerminateOutcome {
    Terminated,   // the process is gone (also when it had already exited)
    StillRunning, // the kill was sent but the process did not go away in time
    Failed,       // the kill could not be sent (for example another user's process)
};

// Starting assistant programs and asking the operating system about them. One backend per platform:
// posix/ (runs here) and windows/ (CreateProcessW and kernel32).
class ProcessBackend {
public:
    virtual ~ProcessBackend() = default;

    // Starts `program` directly (no shell), detached from the client: no console of the client, no
    // standard streams, its own session, so it outlives the client. `environment` is the child's whole
    // environment. Windows gives it a new minimised console.
    virtual Result<StartedProcess> launchDetached(const QString& program, const QStringList& arguments,
                                                  const QProcessEnvironment& environment) = 0;

    // Alive, and when `expectedStart` is given not started more than 5 seconds after it (a later start
    // means the PID now belongs to another process).
    virtual bool isAlive(qint64 pid, const std::optional<QDateTime>& expectedStart) = 0;
    virtual std::optional<QDateTime> processStartTime(qint64 pid) = 0;

    // Forced termination, then at most `waitMs` for the process to be gone. A PID that now belongs to
    // another process (it started at another time than the one recorded) is never signalled: the
    // process that was started is gone.
    virtual TerminateOutcome terminate(const StartedProcess& process, int waitMs) = 0;
    // Releases the backend's reference to a process it started (no effect on the process).
    virtual void release(const StartedProcess& process) = 0;

    // Makes a downloaded package runnable (the execute bit on POSIX; nothing on Windows).
    virtual Result<void> makeExecutable(const QString& path) = 0;

    // The backend of the platform the client runs on.
    static std::shared_ptr<ProcessBackend> createDefault();
};

} // namespace tarnwick
