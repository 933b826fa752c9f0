/*
 * Forwards questions about a PID to a process backend, which must not be null because it is called
 * unchecked.
 */
#include "lifecycle/ProcessMonitor.h"

namespace tarnwick {

// The shared instance and its default backend are created on the first call.
ProcessMonitor& ProcessMonitor::instance() {
    static ProcessMonitor monitor(ProcessBackend::createDefault());
    return monitor;
}

ProcessMonitor::ProcessMonitor(std::shared_ptr<ProcessBackend> backend)
    : m_backend(std::move(backend)) {}

bool ProcessMonitor::isAlive(qint64 pid, const std::optional<QDateTime>& expectedStart) const {
    return m_backend->isAlive(pid, expectedStart);
}

std::optional<QDateTime> ProcessMonitor::processStartTime(qint64 pid) const {
    return m_backend->processStartTime(pid);
}

} // namespace tarnwick
