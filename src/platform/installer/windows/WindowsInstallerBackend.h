#pragma once

#include "platform/installer/InstallerBackend.h"

namespace tarnwick {

// Windows backend: ShellExecuteExW on the installer (Win32Installer).
class WindowsInstallerBackend final : public InstallerBackend {
public:
    Result<void> start(const QString& installerPath, const QStringList& arguments) override;
};

} // namespace tarnwick
