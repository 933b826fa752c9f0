/*
 * Converts the path and arguments to wide strings, lets the Win32 layer start the installer, and
 * wraps its answer in a Result.
 */
#include "platform/installer/windows/WindowsInstallerBackend.h"

#include "platform/installer/windows/Win32Installer.h"

#include <QDir>

namespace tarnwick {

Result<void> WindowsInstallerBackend::start(const QString& installerPath, const QStringList& arguments) {
    std::vector<std::wstring> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdWString());
    const std::wstring error =
        win32::startInstaller(QDir::toNativeSeparators(installerPath).toStdWString(), args);
    // An empty text is the only sign of success, so any text at all counts as a startup failure.
    if (!error.empty())
        return StartupFailure(QString::fromStdWString(error));
    return {};
}

} // namespace tarnwick
