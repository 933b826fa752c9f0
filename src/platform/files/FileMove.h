#pragma once

#include <QString>

namespace tarnwick {

// Renaming a file over another one, with the operating system's verdict on why it failed. One backend
// per platform: posix/ (rename(2), runs here) and windows/ (MoveFileExW, deciding from GetLastError()).
enum class MoveStatus {
    Moved,
    InUse,  // another process holds the file (Windows sharing or lock violation, POSIX EBUSY/ETXTBSY)
    Failed, // anything else
};

struct MoveResult {
    MoveStatus status = MoveStatus::Failed;
    QString error; // the system's text for developers; empty when moved
};

// Moves `from` to `to` on the same volume, replacing an existing `to` in one step.
MoveResult moveFileReplacing(const QString& from, const QString& to);

} // namespace tarnwick
