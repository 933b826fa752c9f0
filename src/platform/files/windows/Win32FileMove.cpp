/*
 * Moves a file with one MoveFileExW call and turns a failure into an outcome, the numeric code and
 * the system's text for it.
 */
#include "platform/files/windows/Win32FileMove.h"

#include <windows.h>

namespace tarnwick::win32 {

namespace {

std::wstring systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FormatMessageW allocates the buffer itself, so the text is copied out before LocalFree gives
    // it back; a zero length leaves the text empty.
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    // A code for which the system has no text still gives something to log: 1234 becomes "error
    // 1234".
    return text.empty() ? L"error " + std::to_wstring(code) : text;
}

} // namespace

bool isInUseError(std::uint32_t errorCode) {
    return errorCode == ERROR_SHARING_VIOLATION || errorCode == ERROR_LOCK_VIOLATION;
}

FileMoveResult moveFileReplacing(const std::wstring& from, const std::wstring& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {MoveOutcome::Moved, 0, {}};
    // Decided from the error code, not from the (localised) text.
    const DWORD code = GetLastError();
    // Uses the saved code throughout, since the calls inside systemMessage can change the thread's
    // last error.
    return {isInUseError(code) ? MoveOutcome::InUse : MoveOutcome::Failed, static_cast<std::uint32_t>(code),
            systemMessage(code)};
}

} // namespace tarnwick::win32
