// Runs the Win32 file move against real Windows file sharing (under Wine here): a package another
// process holds open must come back as "in use", decided from the error code.

#include "platform/files/windows/Win32FileMove.h"

#include <windows.h>

#include <cstdio>
#include <string>

using tarnwick::win32::moveFileReplacing;
using tarnwick::win32::MoveOutcome;

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

// The handle shares nothing while it is open, so it has to be closed before the moves start.
// CREATE_ALWAYS truncates a file left under the same name.
bool writeFile(const std::wstring& path, const char* content) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, content, static_cast<DWORD>(strlen(content)), &written, nullptr);
    CloseHandle(file);
    return ok;
}

// Reads at most 63 bytes, plenty for the three-letter contents used here. A failed open or read
// gives an empty string, which matches neither "old" nor "new".
std::string readFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    char buffer[64] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

} // namespace

// The steps build on each other: the blocked move must leave both files in place, because the next
// move replaces that same package with the download.
int main() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir =
        std::wstring(temp) + L"tarnwick_filemove_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring package = dir + L"\\Farm Bot-a1.exe";
    const std::wstring download = package + L".tmp";
    check(writeFile(package, "old"), "write package");
    check(writeFile(download, "new"), "write download");

    // A running assistant holds its package without sharing delete access: moving it aside for the
    // update (the first step of a replacement) must come back as "in use".
    const std::wstring backup = package + L".bak";
    const HANDLE held = CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    check(held != INVALID_HANDLE_VALUE, "hold package");
    const auto blocked = moveFileReplacing(package, backup);
    // check prints only its label, so the outcome and error code are printed here to show what the
    // move really returned.
    if (blocked.outcome != MoveOutcome::InUse)
        std::printf("move of the held package: outcome %d, error %u\n", static_cast<int>(blocked.outcome),
                    blocked.errorCode);
    check(blocked.outcome == MoveOutcome::InUse, "held package is reported in use");
    check(tarnwick::win32::isInUseError(blocked.errorCode), "sharing or lock violation");
    // This read works while the package is held because both handles ask only for read access and
    // both share it. It has to run before the handle is closed to say anything about the held
    // state.
    check(readFile(package) == "old", "held package untouched");
    // The handle must be released before the next move, which would otherwise be blocked like the
    // first one.
    CloseHandle(held);

    // The target exists at this point, so success needs a real replacement and not just a rename
    // to a free name.
    const auto moved = moveFileReplacing(download, package);
    check(moved.outcome == MoveOutcome::Moved, "released package is replaced");
    check(readFile(package) == "new", "new content in place");

    // The folder exists and only the file is absent, which is why the code is ERROR_FILE_NOT_FOUND
    // and not the one for a missing path.
    const auto missing = moveFileReplacing(dir + L"\\missing.tmp", package);
    check(missing.outcome == MoveOutcome::Failed, "missing source fails");
    check(missing.errorCode == ERROR_FILE_NOT_FOUND, "missing source error code");
    // These two calls test the classification alone, with no file involved: a permission problem
    // must not be taken for a package that is still running.
    check(!tarnwick::win32::isInUseError(ERROR_ACCESS_DENIED), "access denied is not in use");
    check(tarnwick::win32::isInUseError(ERROR_LOCK_VIOLATION), "lock violation is in use");

    // RemoveDirectoryW removes only an empty folder, so the package goes first. After the
    // successful move the download no longer exists under its own name.
    DeleteFileW(package.c_str());
    RemoveDirectoryW(dir.c_str());
    std::printf(failures ? "%d failure(s)\n" : "ok\n", failures);
    return failures ? 1 : 0;
}
