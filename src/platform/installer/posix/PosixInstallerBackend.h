#pragma once

#include "platform/installer/InstallerBackend.h"
#include "platform/process/ProcessBackend.h"

namespace tarnwick {

// POSIX backend: gives the installer its execute bit and runs it directly (no shell), detached in its own
// session, with the client's environment plus the client's process id.
class PosixInstallerBackend final : public InstallerBackend {
public:
    explicit PosixInstallerBackend(std::shared_ptr<ProcessBackend> processes = nullptr);

    Result<void> start(const QString& installerPath, const QStringList& arguments) override;

private:
    std::shared_ptr<ProcessBackend> m_processes;
};

} // namespace tarnwick
