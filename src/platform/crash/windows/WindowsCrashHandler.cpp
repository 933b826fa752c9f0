// The Windows crash handler: an unhandled-exception filter that writes the text report and, beside it,
// a minidump (dbghelp's MiniDumpWriteDump) into the crashes folder. The minidump stays on the machine
// for developers; only the text report is ever offered for sending.
#include "platform/crash/CrashHandler.h"

#include <windows.h>

#include <dbghelp.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnwick::CrashHandler {

namespace {

constexpr size_t kHeaderBytes = 1024;
constexpr size_t kModulesBytes = 96 * 1024;
constexpr DWORD kMaxFrames = 62;

using MiniDumpWriter = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                     PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

std::wstring g_dir;
std::wstring g_pendingPath;
char g_header[kHeaderBytes];
size_t g_headerLength = 0;
char g_modules[2][kModulesBytes];
size_t g_modulesLength[2] = {0, 0};
volatile LONG g_activeModules = 0;
volatile LONG g_handling = 0;
// INVALID_HANDLE_VALUE means there is no report to write: not installed yet, disarmed, or already
// taken by the filter.
HANDLE g_report = INVALID_HANDLE_VALUE;
// Stays null when dbghelp.dll or its function is not found; the text report is then written
// without a dump.
MiniDumpWriter g_writeDump = nullptr;
bool g_installed = false;

// The length -1 makes the count include the terminator: "ab" gives n = 3 and a two-character
// string. Empty text (n = 1) and a failed conversion (n = 0) both give an empty string.
std::wstring wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(n > 0 ? size_t(n - 1) : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// For C:\a\b the loop passes over C:, then creates C:\a and C:\a\b; folders that exist are
// accepted.
bool makeFolder(const std::wstring& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == L'\\' || dir[i] == L'/') {
            const std::wstring part = dir.substr(0, i);
            if (part.size() == 2 && part[1] == L':')
                continue; // the drive itself
            if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
    }
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes through a small buffer with WriteFile only: no heap, no C runtime, inside the filter.
class ReportWriter {
public:
    explicit ReportWriter(HANDLE file)
        : m_file(file) {}
    ~ReportWriter() { flush(); }
    void text(const char* s) { bytes(s, std::strlen(s)); }
    void bytes(const char* s, size_t n) {
        while (n > 0) {
            if (m_length == sizeof(m_buffer))
                flush();
            const size_t part = n < sizeof(m_buffer) - m_length ? n : sizeof(m_buffer) - m_length;
            std::memcpy(m_buffer + m_length, s, part);
            m_length += part;
            s += part;
            n -= part;
        }
    }
    void decimal(unsigned long long value) {
        char digits[24];
        int i = sizeof(digits);
        do {
            digits[--i] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        bytes(digits + i, sizeof(digits) - i);
    }
    // width is the number of digits, at most 16 for this buffer: 8 for an exception code, 16 for
    // an address. Leading zeros are kept, so 0x10 at width 8 prints as 0x00000010.
    void hex(unsigned long long value, int width) {
        char digits[2 + 16];
        digits[0] = '0';
        digits[1] = 'x';
        for (int i = 0; i < width; ++i)
            digits[2 + width - 1 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xf];
        bytes(digits, size_t(2 + width));
    }
    // The buffer is emptied even when WriteFile fails, which lets bytes() go on instead of looping
    // on a full buffer.
    void flush() {
        DWORD written = 0;
        if (m_length)
            WriteFile(m_file, m_buffer, DWORD(m_length), &written, nullptr);
        m_length = 0;
    }

private:
    HANDLE m_file;
    char m_buffer[512];
    size_t m_length = 0;
};

const char* exceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_BREAKPOINT:
        return "EXCEPTION_BREAKPOINT";
    // Any name returned here must consist of capitals and underscores, the characters
    // CrashReports::faultName accepts.
    default:
        return "EXCEPTION_OTHER";
    }
}

// The CodeView record of the executable ("RSDS", GUID, age): what matches it with its debug files.
std::string buildId() {
    // The module handle of a loaded program is its base address, so the headers are read from
    // memory and the offsets below are added to it.
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
    const auto* entries = reinterpret_cast<const IMAGE_DEBUG_DIRECTORY*>(base + directory.VirtualAddress);
    // An executable without a debug directory gives 0, and entries is then not read.
    const size_t count = directory.VirtualAddress ? directory.Size / sizeof(IMAGE_DEBUG_DIRECTORY) : 0;
    for (size_t i = 0; i < count; ++i) {
        // 24 bytes are the signature (4), GUID (16) and age (4) read below; a smaller record is
        // passed over.
        if (entries[i].Type != IMAGE_DEBUG_TYPE_CODEVIEW || entries[i].SizeOfData < 24)
            continue;
        const unsigned char* record = base + entries[i].AddressOfRawData;
        if (std::memcmp(record, "RSDS", 4) != 0)
            continue;
        std::string id;
        // Bytes 4 to 23 become 40 hex digits in memory order, so the GUID's first fields do not
        // read as in its usual text form, where their bytes are swapped.
        for (int k = 4; k < 24; ++k) {
            id += "0123456789abcdef"[record[k] >> 4];
            id += "0123456789abcdef"[record[k] & 0xf];
        }
        return id;
    }
    return {};
}

void collectModules() {
    const LONG target = 1 - g_activeModules;
    HMODULE handles[512];
    DWORD needed = 0;
    size_t length = 0;
    if (EnumProcessModules(GetCurrentProcess(), handles, sizeof(handles), &needed)) {
        // needed is the byte size for all modules, even those that did not fit; with 600 loaded,
        // 512 are listed.
        const DWORD count = needed / sizeof(HMODULE) < 512 ? needed / sizeof(HMODULE) : 512;
        for (DWORD i = 0; i < count && length < kModulesBytes; ++i) {
            MODULEINFO info{};
            wchar_t path[MAX_PATH * 2];
            if (!GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof(info)) ||
                !GetModuleFileNameW(handles[i], path, MAX_PATH * 2))
                continue;
            const auto start = reinterpret_cast<unsigned long long>(info.lpBaseOfDll);
            // A module's bias is its load address here, so start appears twice; the build id
            // column is a fixed dash.
            const int n = std::snprintf(g_modules[target] + length, kModulesBytes - length,
                                        "0x%016llx 0x%016llx 0x%016llx - %s\n", start,
                                        start + info.SizeOfImage, start, utf8(path).c_str());
            // snprintf reports the untruncated length, so an overlong line is counted only up to
            // the last byte before the terminator.
            if (n > 0)
                length = length + size_t(n) < kModulesBytes ? length + size_t(n) : kModulesBytes - 1;
        }
    }
    g_modulesLength[target] = length;
    // The interlocked switch comes after text and length are in place, so the filter finds a
    // matching pair.
    InterlockedExchange(&g_activeModules, target);
}

// Runs in the faulting thread when nothing else handled the exception. It writes the text report,
// then the dump, and renames the pending file last, so the final name appears after both steps.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    if (InterlockedExchange(&g_handling, 1) != 0) {
        for (;;)
            Sleep(INFINITE);
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-nanosecond steps from 1601, so dividing by 10000000 gives seconds and
    // 11644473600 is the distance to 1970. A value of 116444736010000000 becomes 11644473601 and
    // then 1.
    const unsigned long long seconds =
        ((static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10000000ULL) -
        11644473600ULL;
    // Taken out of the global so disarm() cannot close the handle or delete the file afterwards.
    const HANDLE report = g_report;
    g_report = INVALID_HANDLE_VALUE;
    if (report != INVALID_HANDLE_VALUE) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        {
            ReportWriter out(report);
            out.bytes(g_header, g_headerLength);
            out.text("time: ");
            out.decimal(seconds);
            out.text("\nexception: ");
            out.hex(record->ExceptionCode, 8);
            out.text(" ");
            out.text(exceptionName(record->ExceptionCode));
            out.text("\ncode: ");
            // For an access violation the first parameter tells the kind of access: 0 for a read,
            // 1 for a write, 8 for execution prevention.
            out.decimal(record->NumberParameters > 0 ? record->ExceptionInformation[0] : 0);
            // An access violation names the address it could not read or write.
            out.text("\naddress: ");
            // For these two codes the second parameter is the address; others may carry unrelated
            // parameters or none, hence the dash.
            if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                 record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
                record->NumberParameters >= 2)
                out.hex(record->ExceptionInformation[1], 16);
            else
                out.text("-");
            out.text("\npc: ");
            out.hex(reinterpret_cast<unsigned long long>(record->ExceptionAddress), 16);
            out.text("\nthread: ");
            out.decimal(GetCurrentThreadId());
            out.text("\nbacktrace:\n");
            void* frames[kMaxFrames];
            // Skips no frames, so the list begins inside the filter; the pc line gives the
            // faulting instruction.
            const USHORT count = RtlCaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
            for (USHORT i = 0; i < count; ++i) {
                out.text("[");
                out.hex(reinterpret_cast<unsigned long long>(frames[i]), 16);
                out.text("]\n");
            }
            out.text("modules:\n");
            const LONG active = g_activeModules;
            out.bytes(g_modules[active], g_modulesLength[active]);
        }
        CloseHandle(report);

        // Built on the stack: the heap may be what failed.
        constexpr size_t kPathChars = 1024;
        wchar_t dumpPath[kPathChars];
        wchar_t reportPath[kPathChars];
        const unsigned long pid = GetCurrentProcessId();
        // Dump and report share time and pid, such as crash-900-41.dmp and crash-900-41.txt,
        // because CrashReports::remove finds the dump by swapping the suffix. The literals must
        // match the constants in CrashHandler.h, by which reports are listed.
        std::swprintf(dumpPath, kPathChars, L"%ls\\crash-%llu-%lu.dmp", g_dir.c_str(), seconds, pid);
        std::swprintf(reportPath, kPathChars, L"%ls\\crash-%llu-%lu.txt", g_dir.c_str(), seconds, pid);
        if (g_writeDump) {
            const HANDLE dump = CreateFileW(dumpPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (dump != INVALID_HANDLE_VALUE) {
                MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), info, FALSE};
                g_writeDump(GetCurrentProcess(), GetCurrentProcessId(), dump, MiniDumpNormal, &exception,
                            nullptr, nullptr);
                CloseHandle(dump);
            }
        }
        // The finished report gets its final name last, so a half-written one is never offered.
        MoveFileExW(g_pendingPath.c_str(), reportPath, MOVEFILE_REPLACE_EXISTING);
    }
    // The process ends with the exception's code as its exit status.
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

bool install(const char* crashesDir, const char* version) {
    if (g_installed)
        return true;
    if (!crashesDir)
        return false;
    g_dir = wide(crashesDir);
    // Trailing separators go so that names can be joined with one backslash; a path of nothing but
    // separators ends up empty and is refused.
    while (!g_dir.empty() && (g_dir.back() == L'\\' || g_dir.back() == L'/'))
        g_dir.pop_back();
    if (g_dir.empty() || !makeFolder(g_dir))
        return false;
    // CrashReports::tidy rebuilds this name from the constants to spare the running process's
    // file, so both must stay alike.
    g_pendingPath = g_dir + L"\\" + wide(kPendingPrefix) + std::to_wstring(GetCurrentProcessId()) + L".txt";
    const HANDLE report =
        CreateFileW(g_pendingPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (report == INVALID_HANDLE_VALUE)
        return false;

    const std::string id = buildId();
    const int n =
        std::snprintf(g_header, kHeaderBytes, "星梭工坊崩溃报告\nformat: 1\nversion: %s\nbuild-id: %s\n",
                      version ? version : "-", id.empty() ? "-" : id.c_str());
    g_headerLength = n > 0 ? (size_t(n) < kHeaderBytes ? size_t(n) : kHeaderBytes - 1) : 0;
    collectModules();

    // Loaded now: loading a library while the process is failing can deadlock on the loader lock.
    if (HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll"))
        g_writeDump = reinterpret_cast<MiniDumpWriter>(
            reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    // The filter must still run when the stack overflowed.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
    // Hooked only after header, modules and dump function are ready, since the filter reads them.
    SetUnhandledExceptionFilter(onUnhandledException);

    // Until this line a fault ends the process without a report, as the filter finds no handle.
    g_report = report;
    g_installed = true;
    std::atexit(disarm);
    return true;
}

void refreshModules() {
    if (g_installed)
        collectModules();
}

void disarm() {
    // Does nothing after an earlier call or once the filter has taken the handle; the exit hook
    // may thus follow an explicit call.
    const HANDLE report = g_report;
    g_report = INVALID_HANDLE_VALUE;
    if (report == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(report);
    DeleteFileW(g_pendingPath.c_str());
}

[[noreturn]] __attribute__((noinline)) void crashNow() {
    // Volatile both ways: the compiler may neither assume the address nor drop the write before abort().
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0x5a;
    std::abort();
}

} // namespace tarnwick::CrashHandler
