/*
 * Catches fatal signals on Linux and writes the report from memory and a file descriptor made
 * ready beforehand. install() creates the folder and the pending file, fills the module list and
 * header, and only then hooks the signals; the descriptor is published last. On a fault onFault()
 * claims that descriptor, writes the report, renames the pending file to its final name and lets
 * the signal's default action end the process. disarm() competes for the same descriptor through
 * an atomic exchange, so just one of the two closes it.
 */
#ifndef _WIN32

#include "platform/crash/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace tarnwick::CrashHandler {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathBytes = 4096;
constexpr size_t kHeaderBytes = 1024;
// A Qt client loads some hundred libraries; a line is well under 300 bytes.
constexpr size_t kModulesBytes = 96 * 1024;
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler reads is prepared here at install time; the handler never allocates.
char g_dir[kPathBytes];
char g_pendingPath[kPathBytes];
char g_header[kHeaderBytes];
size_t g_headerLength = 0;
// Two module lists: a refresh fills the one not in use and then switches, so a crash during a refresh
// still reads a whole list.
char g_modules[2][kModulesBytes];
// Length of the list with the same index; set before g_activeModules points to it.
size_t g_modulesLength[2] = {0, 0};
std::atomic<int> g_activeModules{0};
// Whoever exchanges this for -1 owns the descriptor and must close it; -1 means there is no report
// to write.
std::atomic<int> g_reportFd{-1};
std::atomic<bool> g_handling{false};
bool g_installed = false;

// Buffered writes with nothing but write(2): safe inside a signal handler.
class SignalSafeWriter {
public:
    explicit SignalSafeWriter(int fd)
        : m_fd(fd) {}
    ~SignalSafeWriter() { flush(); }

    void text(const char* s) { bytes(s, std::strlen(s)); }
    // Splits input at the buffer's end: 1200 bytes into an empty buffer go out as 512 and 512,
    // with 176 left for the next flush.
    void bytes(const char* s, size_t n) {
        while (n > 0) {
            if (m_length == sizeof(m_buffer))
                flush();
            const size_t part = std::min(n, sizeof(m_buffer) - m_length);
            std::memcpy(m_buffer + m_length, s, part);
            m_length += part;
            s += part;
            n -= part;
        }
    }
    void decimal(long long value) {
        char digits[24];
        int i = sizeof(digits);
        const bool negative = value < 0;
        // Negated in unsigned arithmetic because the smallest long long has no positive
        // counterpart. For -42, rest is 42 and the digits are stored from the right: 2, 4, then
        // the sign.
        unsigned long long rest =
            negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[--i] = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative)
            digits[--i] = '-';
        bytes(digits + i, sizeof(digits) - i);
    }
    void hex(uintptr_t value) {
        char digits[2 + 2 * sizeof(uintptr_t)];
        digits[0] = '0';
        digits[1] = 'x';
        for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i)
            digits[sizeof(digits) - 1 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xf];
        bytes(digits, sizeof(digits));
    }
    void flush() {
        size_t done = 0;
        while (done < m_length) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_length - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Any other failure gives up the rest of the buffer; m_length is still reset, so
            // bytes() gets room again and cannot loop forever.
            if (n <= 0)
                break;
            done += size_t(n);
        }
        m_length = 0;
    }

private:
    int m_fd;
    char m_buffer[512];
    size_t m_length = 0;
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

uintptr_t faultingPc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// Appends to a fixed buffer at install time; the text is cut short rather than overflowing.
struct Appender {
    char* buffer;
    size_t capacity;
    size_t length = 0;

    template <typename... Args> void format(const char* pattern, Args... args) {
        if (length >= capacity)
            return;
        // snprintf returns the length the whole text would have had. With capacity 10, length 7
        // and five characters to add, two fit and length becomes min(9, 12) = 9; further calls
        // then add nothing.
        const int n = std::snprintf(buffer + length, capacity - length, pattern, args...);
        if (n > 0)
            length = std::min(capacity - 1, length + size_t(n));
    }
};

// Walks the ELF notes mapped into memory and returns the GNU build id as lower-case hex, or an
// empty string when none is found. dlpi_addr is the load bias, so adding it to p_vaddr gives the
// address in this process.
std::string buildIdOf(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const size_t align = segment.p_align >= 8 ? 8 : 4;
        const auto pad = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
        const char* at = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        const char* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            const char* desc = name + pad(note->n_namesz);
            if (desc + note->n_descsz > end)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                std::string id;
                for (size_t k = 0; k < note->n_descsz; ++k) {
                    const auto byte = static_cast<unsigned char>(desc[k]);
                    id += "0123456789abcdef"[byte >> 4];
                    id += "0123456789abcdef"[byte & 0xf];
                }
                return id;
            }
            at = desc + pad(note->n_descsz);
        }
    }
    return {};
}

struct ModuleScan {
    Appender out;
    int index = 0;
    std::string executableBuildId;
};

// Returns 0 on every path, because any other value would stop dl_iterate_phdr before the remaining
// objects are seen.
int describeModule(dl_phdr_info* info, size_t, void* data) {
    auto* scan = static_cast<ModuleScan*>(data);
    // The main program is reported first. The count goes up before any early return, so a skipped
    // object cannot shift this test.
    const bool executable = scan->index++ == 0;
    char path[kPathBytes];
    const char* name = info->dlpi_name;
    if (executable && (!name || !*name)) {
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
        // readlink adds no terminator, hence the spare byte. On failure the path becomes empty and
        // the executable is left out, with its build id unset.
        path[n > 0 ? n : 0] = '\0';
        name = path;
    }
    if (!name || !*name)
        return 0; // the kernel's vDSO has no file to symbolise against
    // The range starts inverted so the first loadable segment sets both ends. With bias 0x1000 and
    // segments 0x0-0x200 and 0x1000-0x1300, start is 0x1000 and end 0x2300.
    uintptr_t start = UINTPTR_MAX, end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        start = std::min<uintptr_t>(start, info->dlpi_addr + segment.p_vaddr);
        end = std::max<uintptr_t>(end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
    }
    if (end == 0)
        return 0;
    const std::string id = buildIdOf(info);
    if (executable)
        scan->executableBuildId = id;
    // The bias is listed as well because a run-time address minus the bias gives the link-time
    // address in the module.
    scan->out.format("0x%016lx 0x%016lx 0x%016lx %s %s\n", static_cast<unsigned long>(start),
                     static_cast<unsigned long>(end), static_cast<unsigned long>(info->dlpi_addr),
                     id.empty() ? "-" : id.c_str(), name);
    return 0;
}

std::string collectModules() {
    const int target = 1 - g_activeModules.load();
    ModuleScan scan{Appender{g_modules[target], kModulesBytes}, 0, {}};
    dl_iterate_phdr(describeModule, &scan);
    // Text and length must be complete before the switch: a fault right after it reads both.
    g_modulesLength[target] = scan.out.length;
    g_activeModules.store(target);
    return scan.executableBuildId;
}

void onFault(int signal, siginfo_t* info, void* context) {
    // A second thread faulting meanwhile waits: the first one ends the process.
    if (g_handling.exchange(true)) {
        for (;;)
            ::pause();
    }
    // Claims the file. Getting -1, as after disarm(), skips the report, and the process still ends
    // by the signal.
    const int fd = g_reportFd.exchange(-1);
    if (fd >= 0) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        {
            // Scoped so the buffer is flushed before backtrace_symbols_fd writes to the descriptor
            // directly; otherwise the sections would land out of order.
            SignalSafeWriter out(fd);
            out.bytes(g_header, g_headerLength);
            out.text("time: ");
            out.decimal(now.tv_sec);
            out.text("\nsignal: ");
            out.decimal(signal);
            out.text(" ");
            out.text(signalName(signal));
            out.text("\ncode: ");
            out.decimal(info->si_code);
            // Sent signals (abort, kill) carry a sender instead of an address.
            out.text("\naddress: ");
            if (info->si_code > 0)
                out.hex(reinterpret_cast<uintptr_t>(info->si_addr));
            else
                out.text("-");
            out.text("\npc: ");
            out.hex(faultingPc(context));
            out.text("\nthread: ");
            out.decimal(::syscall(SYS_gettid));
            out.text("\nbacktrace:\n");
        }
        void* frames[kMaxFrames];
        // The innermost entries are the handler's own frames; the pc line gives the interrupted
        // instruction itself.
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        {
            SignalSafeWriter out(fd);
            out.text("modules:\n");
            const int active = g_activeModules.load();
            out.bytes(g_modules[active], g_modulesLength[active]);
        }
        ::close(fd);

        // The finished report gets its final name only now, so a half-written one is never offered.
        char finalPath[kPathBytes + 64];
        {
            size_t length = 0;
            const auto add = [&](const char* s) {
                const size_t n = std::min(std::strlen(s), sizeof(finalPath) - 1 - length);
                std::memcpy(finalPath + length, s, n);
                length += n;
            };
            const auto addNumber = [&](long long value) {
                char digits[24];
                int i = sizeof(digits) - 1;
                digits[i] = '\0';
                do {
                    digits[--i] = char('0' + value % 10);
                    value /= 10;
                } while (value > 0 && i > 0);
                add(digits + i);
            };
            // A crash at 900 seconds in process 41 yields a path ending in /crash-900-41.txt, the
            // form that CrashReports sorts by.
            add(g_dir);
            add("/");
            add(kReportPrefix);
            addNumber(now.tv_sec);
            add("-");
            addNumber(::getpid());
            add(kReportSuffix);
            finalPath[length] = '\0';
        }
        ::rename(g_pendingPath, finalPath);
    }
    // The default action ends the process, so whoever started it sees the signal as the exit status.
    struct sigaction fallback {};
    // The signal stays blocked while its handler runs, so the raised one waits and ends the
    // process when onFault returns.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Creates each missing parent in turn: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the
// leading slash, and the step at the closing zero creates the folder itself.
bool makeFolder(const char* dir) {
    char partial[kPathBytes];
    const size_t length = std::strlen(dir);
    if (length == 0 || length >= kPathBytes)
        return false;
    for (size_t i = 1; i <= length; ++i) {
        if (dir[i] == '/' || dir[i] == '\0') {
            std::memcpy(partial, dir, i);
            partial[i] = '\0';
            if (::mkdir(partial, 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat info {};
    // EEXIST is also what a plain file of that name gives, so the type is checked.
    return ::stat(dir, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool install(const char* crashesDir, const char* version) {
    if (g_installed)
        return true;
    if (!crashesDir || std::strlen(crashesDir) + 64 >= kPathBytes || !makeFolder(crashesDir))
        return false;
    std::snprintf(g_dir, sizeof(g_dir), "%s", crashesDir);
    std::snprintf(g_pendingPath, sizeof(g_pendingPath), "%s/%s%d%s", crashesDir, kPendingPrefix,
                  static_cast<int>(::getpid()), kReportSuffix);
    // O_TRUNC empties a file left by an earlier process with the same id; O_CLOEXEC keeps child
    // processes started with exec from inheriting it.
    const int fd = ::open(g_pendingPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    const std::string buildId = collectModules();
    Appender header{g_header, kHeaderBytes};
    header.format("星梭工坊崩溃报告\nformat: 1\nversion: %s\nbuild-id: %s\n", version ? version : "-",
                  buildId.empty() ? "-" : buildId.c_str());
    g_headerLength = header.length;

    // backtrace() loads the unwinder on its first call; that must not happen inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // The handler runs on a stack of its own, so a stack overflow is reported too.
    static char* altStack = static_cast<char*>(std::malloc(kAltStackBytes));
    if (altStack) {
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = kAltStackBytes;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);

    // Published once the handler's data is ready; a fault before this ends the process without a
    // report.
    g_reportFd.store(fd);
    g_installed = true;
    std::atexit(disarm);
    return true;
}

void refreshModules() {
    if (g_installed)
        collectModules();
}

void disarm() {
    // A second call, such as the one at exit after an explicit one, gets -1 and returns. So does a
    // call after the handler has claimed the file, which keeps the report from being deleted.
    const int fd = g_reportFd.exchange(-1);
    if (fd < 0)
        return;
    ::close(fd);
    ::unlink(g_pendingPath);
}

[[noreturn]] __attribute__((noinline)) void crashNow() {
    // Volatile both ways: the compiler may neither assume the address nor drop the write before abort().
    volatile int* volatile nowhere = nullptr;
    *nowhere = 0x5a;
    std::abort();
}

} // namespace tarnwick::CrashHandler

#endif
