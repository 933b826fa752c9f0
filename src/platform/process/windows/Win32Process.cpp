/*
 * Launches, queries and ends processes through kernel32, with no Qt types. A launch builds the
 * command line and the environment block and returns the process handle together with the PID; the
 * caller then owns that handle and gives it back through closeHandle. Queries open a handle of
 * their own by PID and close it before returning. Creation times are converted from FILETIME to
 * Unix milliseconds, so they can be compared with a recorded start.
 */
#include "Win32Process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace tarnwick::win32 {

namespace {

constexpr std::int64_t kEpochDifference100ns = 116444736000000000LL;
constexpr std::int64_t kStartToleranceMs = 5000;

// Has to run straight after the failed call, before another API call replaces the last error; the
// code is therefore read first.
std::wstring lastErrorText() {
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return text;
}

// Takes a copy, so the sort in buildEnvironmentBlock compares names without case while the block
// keeps their original spelling.
std::wstring upper(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return s;
}

} // namespace

// Quotes only when needed: an empty argument, or one with white space or a quote. Each run of
// backslashes is counted first, because its meaning depends on the character that follows.
std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // At the end the run meets the closing quote, so two backslashes become four and are
            // read back as two.
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Two backslashes before a quote become five: four stand for the original two, and the
            // fifth escapes the quote.
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(L'"');
        } else {
            out.append(backslashes, L'\\');
            out.push_back(*it);
        }
    }
    out.push_back(L'"');
    return out;
}

std::wstring buildCommandLine(const std::wstring& exePath, const std::vector<std::wstring>& arguments) {
    // The program path is always quoted so a path with spaces is never split.
    std::wstring line = L"\"" + exePath + L"\"";
    for (const std::wstring& a : arguments) {
        line.push_back(L' ');
        line += quoteArgument(a);
    }
    return line;
}

std::wstring buildEnvironmentBlock(std::vector<std::pair<std::wstring, std::wstring>> variables) {
    // Windows expects the block sorted by name without regard to case, so "Path" goes before
    // "PATHEXT".
    std::sort(variables.begin(), variables.end(),
              [](const auto& a, const auto& b) { return upper(a.first) < upper(b.first); });
    std::wstring block;
    for (const auto& [name, value] : variables) {
        block += name;
        block.push_back(L'=');
        block += value;
        block.push_back(L'\0');
    }
    // An empty block still needs two nulls. With variables, each entry brings its own null and the
    // one below ends the list: A=1 gives "A=1", null, null.
    if (block.empty())
        block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

LaunchResult launchDetached(const std::wstring& exePath, const std::vector<std::wstring>& arguments,
                            const std::vector<std::pair<std::wstring, std::wstring>>& environment) {
    LaunchResult result;
    // Kept in a local string because CreateProcessW may write into the command line buffer, so it
    // needs modifiable memory.
    std::wstring commandLine = buildCommandLine(exePath, arguments);
    std::wstring env = buildEnvironmentBlock(environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // Shows the new console minimised without taking the focus from the window in use.
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION info{};
    // The Unicode flag must match the wide environment block, which would otherwise be read as
    // ANSI text.
    const DWORD flags = CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, env.data(),
                        nullptr, &startup, &info)) {
        result.error = lastErrorText();
        return result;
    }
    // The thread handle is not needed, while the process handle stays open and goes to the caller.
    // As long as it is open, the PID cannot pass to another process.
    CloseHandle(info.hThread);
    result.pid = info.dwProcessId;
    result.process = info.hProcess;
    return result;
}

// FILETIME counts 100 ns steps from 1601, so the epoch is shifted before dividing by 10:
// 10,000,000 steps past the Unix epoch give 1,000,000 microseconds.
std::int64_t fileTimeToUnixMicros(std::uint64_t fileTime) {
    return (static_cast<std::int64_t>(fileTime) - kEpochDifference100ns) / 10;
}

namespace {

std::optional<std::int64_t> creationUnixMs(HANDLE process) {
    FILETIME creation{}, exitTime{}, kernel{}, user{};
    if (!GetProcessTimes(process, &creation, &exitTime, &kernel, &user))
        return std::nullopt;
    // FILETIME comes as two 32-bit halves; the high one is widened before the shift, or its bits
    // would be lost.
    const std::uint64_t value =
        (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    return fileTimeToUnixMicros(value) / 1000;
}

} // namespace

std::optional<std::int64_t> processStartUnixMs(std::uint32_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::nullopt;
    const auto start = creationUnixMs(process);
    CloseHandle(process);
    return start;
}

bool isAlive(std::uint32_t pid, std::optional<std::int64_t> expectedStartUnixMs) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    bool alive = true;
    if (expectedStartUnixMs) {
        const auto created = creationUnixMs(process);
        // Only a start more than 5000 ms later than expected rules the process out; an unreadable
        // creation time does not.
        if (created && *created > *expectedStartUnixMs + kStartToleranceMs)
            alive = false;
    }
    if (alive) {
        DWORD exitCode = 0;
        // A process that has exited can still be opened while someone holds a handle to it, so
        // opening it does not prove that it runs.
        alive = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    }
    CloseHandle(process);
    return alive;
}

// With a handle the PID is not used at all; without one the process is opened by PID, with rights
// to end it, wait for it and query it.
TerminateResult terminate(void* processHandle, std::uint32_t pid, std::uint32_t waitMs) {
    HANDLE process = static_cast<HANDLE>(processHandle);
    bool own = false;
    if (!process) {
        process =
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        // OpenProcess reports an invalid parameter for a PID that no process has, so this counts
        // as already gone; other errors, such as denied access, are failures.
        if (!process)
            return GetLastError() == ERROR_INVALID_PARAMETER ? TerminateResult::Terminated
                                                             : TerminateResult::Failed;
        own = true;
    }
    TerminateResult result = TerminateResult::Terminated;
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE) {
        if (!TerminateProcess(process, 1)) {
            result = TerminateResult::Failed;
        } else {
            // TerminateProcess only starts the termination and returns, so the wait confirms that
            // the process is gone.
            const DWORD waited = WaitForSingleObject(process, waitMs);
            result = waited == WAIT_OBJECT_0 ? TerminateResult::Terminated : TerminateResult::StillRunning;
        }
    }
    // Closes only a handle opened here; one passed in still belongs to the caller.
    if (own)
        CloseHandle(process);
    return result;
}

// Accepts null, so a caller without a handle needs no check of its own.
void closeHandle(void* process) {
    if (process)
        CloseHandle(static_cast<HANDLE>(process));
}

} // namespace tarnwick::win32
