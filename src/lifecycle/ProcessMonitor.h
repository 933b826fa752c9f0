#pragma once

#include "platform/process/ProcessBackend.h"

#include <memory>

namespace tarnwick {

// Answers from the operating system whether an assistant process is still alive (a process-wide
// instance).
class ProcessMonitor {
public:
    static ProcessMonitor& instance();

    explicit ProcessMonitor(std::shared_ptr<ProcessBackend> backend);

    // Alive, and not a different process that reused the PID (started over 5 s after `expectedStart`).
    bool isAlive(qint64 pid, const std::optional<QDateTime>& expectedStart = std::nullopt) const;
    std::optional<QDateTime> processStartTime(qint64 pid) const;

private:
    std::shared_ptr<ProcessBackend> m_backend;
};

} // namespace tarnwick
