#pragma once

#include "update/ClientVersionCheckResponse.h"

#include <QString>
#include <optional>

namespace tarnwick {

// The state of the client update check, download and installation, replaced whole on every change.
struct UpdateState {
    bool isChecking = false;
    bool isDownloading = false;
    bool isDownloaded = false;
    double downloadProgress = 0; // 0 to 1
    bool isInstalling = false;
    std::optional<ClientVersionCheckResponse> updateInfo;
    std::optional<QString> errorMessage;
    std::optional<QString> downloadedFilePath;
    // Transfer figures of the running download, for the progress line.
    qint64 receivedBytes = 0;
    qint64 totalBytes = -1; // -1: the server sent no length
    std::optional<qint64> speedBytesPerSec;
    std::optional<qint64> remainingSeconds;

    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

// What one version check found: `Available` carries the answer; `Failed` the reason; `Busy` means a
// check was already running and this one did nothing.
struct UpdateCheckOutcome {
    enum class Kind { Available, NoUpdate, Failed, Busy };
    Kind kind = Kind::NoUpdate;
    std::optional<ClientVersionCheckResponse> info;
    QString errorMessage;

    bool isAvailable() const { return kind == Kind::Available; }
};

} // namespace tarnwick
