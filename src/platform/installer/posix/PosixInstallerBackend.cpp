/*
 * Starts the installer through a ProcessBackend, creating the platform's default one when none is
 * passed in.
 */
#include "platform/installer/posix/PosixInstallerBackend.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace tarnwick {

PosixInstallerBackend::PosixInstallerBackend(std::shared_ptr<ProcessBackend> processes)
    : m_processes(processes ? std::move(processes) : ProcessBackend::createDefault()) {}

Result<void> PosixInstallerBackend::start(const QString& installerPath, const QStringList& arguments) {
    // Comes before the launch, as execve refuses a file that has no execute bit.
    if (const auto made = m_processes->makeExecutable(installerPath); made.isFailure())
        return *made.failure();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kClientPidVariable, QString::number(QCoreApplication::applicationPid()));
    const auto started = m_processes->launchDetached(installerPath, arguments, environment);
    if (started.isFailure())
        return *started.failure();
    // Nothing here waits for the installer or stops it, so the backend's reference is given back
    // at once.
    m_processes->release(started.value());
    return {};
}

} // namespace tarnwick
