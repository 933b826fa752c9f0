/*
 * Chooses the process backend at compile time, so callers work with the interface alone; each call
 * returns a new instance.
 */
#include "platform/process/ProcessBackend.h"

#ifdef Q_OS_WIN
#include "platform/process/windows/WindowsProcessBackend.h"
#else
#include "platform/process/posix/PosixProcessBackend.h"
#endif

namespace tarnwick {

std::shared_ptr<ProcessBackend> ProcessBackend::createDefault() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsProcessBackend>();
#else
    return std::make_shared<PosixProcessBackend>();
#endif
}

} // namespace tarnwick
