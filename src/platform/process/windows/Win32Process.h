#pragma once

// Pure Win32 process functions (no Qt), compiled only on Windows.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::win32 {

struct LaunchResult {
    std::uint32_t pid = 0;
    void* process = nullptr; // HANDLE of the started process, owned by the caller
    std::wstring error;      // empty on success
};

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring quoteArgument(const std::wstring& argument);
// "<quoted exe path> <quoted args…>"
std::wstring buildCommandLine(const std::wstring& exePath, const std::vector<std::wstring>& arguments);
// NAME=value\0…\0\0, sorted case-insensitively by name as CreateProcessW expects.
std::wstring buildEnvironmentBlock(std::vector<std::pair<std::wstring, std::wstring>> variables);

// Starts `exePath` directly with CreateProcessW: full path as the application name, a new minimised
// console, the explicit Unicode environment, no inherited handles.
LaunchResult launchDetached(const std::wstring& exePath, const std::vector<std::wstring>& arguments,
                            const std::vector<std::pair<std::wstring, std::wstring>>& environment);

// FILETIME creation time of the process as Unix milliseconds, or nothing when it cannot be read.
std::optional<std::int64_t> processStartUnixMs(std::uint32_t pid);
// Unix microseconds from a FILETIME value (100-ns units since 1601-01-01).
std::int64_t fileTimeToUnixMicros(std::uint64_t fileTime);

// OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION); a creation time later than the expected start plus
// 5 seconds means the PID was reused; alive exactly when the exit code reads STILL_ACTIVE.
bool isAlive(std::uint32_t pid, std::optional<std::int64_t> expectedStartUnixMs);

enum class TerminateResult { Terminated, StillRunning, Failed };
// TerminateProcess on the handle (or on the PID when no handle is held), then wait up to `waitMs`.
TerminateResult terminate(void* process, std::uint32_t pid, std::uint32_t waitMs);
void closeHandle(void* process);

} // namespace tarnwick::win32
