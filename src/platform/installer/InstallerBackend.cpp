/*
 * Chooses the installer backend at compile time, so a build includes and constructs just one of
 * the two; each call returns a new instance.
 */
#include "platform/installer/InstallerBackend.h"

#ifdef Q_OS_WIN
#include "platform/installer/windows/WindowsInstallerBackend.h"
#else
#include "platform/installer/posix/PosixInstallerBackend.h"
#endif

namespace tarnwick {

std::shared_ptr<InstallerBackend> InstallerBackend::createDefault() {
#ifdef Q_OS_WIN
    return std::make_shared<WindowsInstallerBackend>();
#else
    return std::make_shared<PosixInstallerBackend>();
#endif
}

} // namespace tarnwick
