#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tarnwick {

// Starts a downloaded client installer so that it outlives the client, which exits right after. One
// backend per platform: posix/ (runs here) and windows/ (ShellExecuteExW, so an installer that asks for
// elevation gets its consent prompt instead of failing).
class InstallerBackend {
public:
    // Set in the installer's environment on POSIX: the client's own process id, so the installer can wait
    // for the old client to exit before replacing it (Windows installers find it by themselves).
    static inline const QString kClientPidVariable = QStringLiteral("TARNWICK_CLIENT_PID");

    virtual ~InstallerBackend() = default;

    // Starts `installerPath` with `arguments`, detached. The failure carries the operating system's text.
    virtual Result<void> start(const QString& installerPath, const QStringList& arguments) = 0;

    // The backend of the platform the client runs on.
    static std::shared_ptr<InstallerBackend> createDefault();
};

} // namespace tarnwick
