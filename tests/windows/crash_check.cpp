// Runs the Windows crash handler in a process that really faults (under Wine here): the process ends
// with the access violation's code, and the crashes folder holds one finished text report with the
// fault's fields and a minidump beside it, and nothing else. A process that ends normally leaves nothing.
// Usage: crash_check.exe                      (the check; starts itself as the child below)
//        crash_check.exe child <folder> fault|exit

#include "platform/crash/CrashHandler.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A failed check only adds to this count and lets the run go on, so one run reports every mismatch
// it meets; wmain turns a nonzero count into exit code 1.
int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

// Returns an empty string both for a file that can't be opened and for an empty one, so callers
// notice a missing file through their content checks.
std::string readFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    // End of file shows up as a successful read of zero bytes, hence the second condition.
    // Appending by length keeps the zero bytes that a minidump contains.
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    return content;
}

// Gives bare names without the folder. A folder that doesn't exist yields the same empty list as
// one without files, and the directory test also drops the "." and ".." entries.
std::vector<std::wstring> filesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The length test has to come first: the subtraction is unsigned and would wrap for a text shorter
// than the suffix. For "crash-1.txt" and ".txt" it compares 4 characters from position 7.
bool endsWith(const std::wstring& text, const wchar_t* suffix) {
    const size_t n = wcslen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

DWORD runChild(const std::wstring& folder, const wchar_t* mode) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Both paths are quoted so that spaces don't split them. The folder must not end in a
    // backslash, which would escape its closing quote; freshFolder's paths end in "crashes".
    std::wstring command = L"\"" + std::wstring(self) + L"\" child \"" + folder + L"\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, 60000);
    // The preset value stays if the query fails. If the wait ran out after 60 seconds, the query
    // gives STILL_ACTIVE (259), which matches neither code the tests expect.
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Only builds the path and creates nothing. The process id keeps parallel runs apart and the name
// keeps the two tests apart, as in "...tarnwick-crash-check-1234-fault\crashes".
std::wstring freshFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"tarnwick-crash-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           name + L"\\crashes";
}

std::string narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The measured size includes the terminator, so "ab" gives n = 3 and a string of 2. Empty text
    // gives n = 1 and skips the second conversion.
    std::string out(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

void aFaultLeavesAReportAndAMinidump() {
    const std::wstring folder = freshFolder(L"fault");
    const DWORD code = runChild(folder, L"fault");
    std::printf("fault child ended with 0x%08lx\n", static_cast<unsigned long>(code));
    // Windows ends a process with the code of its unhandled exception, so this also shows that the
    // handler did not put an exit code of its own in its place.
    check(code == EXCEPTION_ACCESS_VIOLATION, "the process ends with the access violation's code");
    std::wstring report, dump;
    for (const std::wstring& name : filesIn(folder)) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Any other name, such as a leftover temporary file, fails the check below.
        if (name.rfind(L"crash-", 0) == 0 && endsWith(name, L".txt"))
            report = name;
        else if (name.rfind(L"crash-", 0) == 0 && endsWith(name, L".dmp"))
            dump = name;
        else
            check(false, "nothing but the report and the minidump is left");
    }
    // The test goes on without a report: the path then names the folder itself, which readFile
    // can't open as a file, so the text is empty and the content checks fail too.
    check(!report.empty(), "a finished report");
    const std::string text = readFile(folder + L"\\" + report);
    std::printf("%s", text.substr(0, 600).c_str());
    check(text.rfind("星梭工坊崩溃报告\n", 0) == 0, "the report's title line");
    // The line breaks on both sides tie the match to a whole line. The value is the one wmain
    // hands to the handler's install call.
    check(text.find("\nversion: 9.8.7 (42)\n") != std::string::npos, "the version");
    check(text.find("\nexception: 0xc0000005 EXCEPTION_ACCESS_VIOLATION\n") != std::string::npos,
          "the exception");
    // This is the address the child writes to, 0x10, padded to 16 hex digits.
    check(text.find("\naddress: 0x0000000000000010\n") != std::string::npos, "the faulting address");
    check(text.find("\nthread: ") != std::string::npos && text.find("\npc: 0x") != std::string::npos,
          "the thread and where it happened");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const size_t modules = text.find("\nmodules:\n");
    // The search starts at the modules heading, so the path appearing earlier in the report would
    // not count. The path is converted because the report is compared as UTF-8 bytes.
    check(modules != std::string::npos && text.find(narrow(self), modules) != std::string::npos,
          "the executable among the modules");
    check(text.find("\nbacktrace:\n[0x") != std::string::npos, "a backtrace");
    check(text.find("canary-value") == std::string::npos, "no command line in the report");
    check(!dump.empty(), "a minidump beside the report");
    if (!dump.empty()) {
        const std::string bytes = readFile(folder + L"\\" + dump);
        check(bytes.size() > 32 && bytes.compare(0, 4, "MDMP") == 0, "the minidump has its signature");
        // Both extensions are four characters long, so "crash-1.dmp" and "crash-1.txt" both reduce
        // to "crash-1". With an empty report name the length wraps, and substr just returns an
        // empty string.
        check(dump.substr(0, dump.size() - 4) == report.substr(0, report.size() - 4),
              "the minidump has the report's name");
    }
}

void aNormalEndLeavesNothing() {
    const std::wstring folder = freshFolder(L"exit");
    check(runChild(folder, L"exit") == 0, "the normal child ends with 0");
    check(filesIn(folder).empty(), "nothing left in the crashes folder");
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    // With at least four arguments, argv[2] and argv[3] exist. The child's own codes, 3 for a
    // failed install and 4 for a write that came back, differ from both codes the parent expects.
    if (argc >= 4 && std::wcscmp(argv[1], L"child") == 0) {
        if (!tarnwick::CrashHandler::install(narrow(argv[2]).c_str(), "9.8.7 (42)"))
            return 3;
        if (std::wcscmp(argv[3], L"exit") == 0)
            return 0;
        *reinterpret_cast<volatile int*>(0x10) = 1;
        // Reached only if the write above returns normally. Its volatile target keeps the compiler
        // from dropping the store as unused.
        return 4;
    }
    aFaultLeavesAReportAndAMinidump();
    aNormalEndLeavesNothing();
    std::printf(failures ? "crash check: %d failure(s)\n" : "crash check: all passed\n", failures);
    return failures ? 1 : 0;
}
