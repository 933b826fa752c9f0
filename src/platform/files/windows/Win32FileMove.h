#pragma once

// Pure Win32 file moves (no Qt), compiled only on Windows.

#include <cstdint>
#include <string>

namespace tarnwick::win32 {

enum class MoveOutcome { Moved, InUse, Failed };

struct FileMoveResult {
    MoveOutcome outcome = MoveOutcome::Failed;
    std::uint32_t errorCode = 0; // GetLastError() when not moved
    std::wstring message;        // the system's text for that code, for logs
};

// MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A sharing or lock violation
// (another process holds either file) is InUse; every other error is Failed.
FileMoveResult moveFileReplacing(const std::wstring& from, const std::wstring& to);

// Whether a GetLastError() code means that another process holds the file.
bool isInUseError(std::uint32_t errorCode);

} // namespace tarnwick::win32
