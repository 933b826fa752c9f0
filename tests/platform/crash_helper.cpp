// A program that installs the crash handler and then fails in the way its second argument names, so the
// test can check the report a real fault leaves. Prints "tid=<thread> address=<expected or ->" first.
// Usage: crash_helper <crashes folder> segv|bus|fpe|ill|abort|thread|overflow|exit
#include "platform/crash/CrashHandler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

void announce(const void* address) {
    if (address)
        std::printf("tid=%ld address=0x%016lx\n", long(::syscall(SYS_gettid)),
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
    else
        std::printf("tid=%ld address=-\n", long(::syscall(SYS_gettid)));
    std::fflush(stdout);
}

__attribute__((noinline)) void writeTo(uintptr_t address) {
    announce(reinterpret_cast<void*>(address));
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    if (depth < 0) // never: keeps the compiler from calling it endless
        return 0;
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3 || !tarnwick::CrashHandler::install(argv[1], "9.8.7 (42)"))
        return 3;
    const char* kind = argv[2];
    if (std::strcmp(kind, "segv") == 0) {
        writeTo(0x10);
    } else if (std::strcmp(kind, "bus") == 0) {
        // Reading a page of a mapped file beyond its end.
        char path[] = "/tmp/crash-helper-XXXXXX";
        const int fd = ::mkstemp(path);
        ::unlink(path);
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        announce(page);
        std::printf("%d\n", *static_cast<volatile char*>(page));
    } else if (std::strcmp(kind, "fpe") == 0) {
        announce(nullptr);
        volatile int numerator = 7, zero = 0;
        std::printf("%d\n", numerator / zero);
    } else if (std::strcmp(kind, "ill") == 0) {
        announce(nullptr);
        __builtin_trap();
    } else if (std::strcmp(kind, "abort") == 0) {
        announce(nullptr);
        std::abort();
    } else if (std::strcmp(kind, "thread") == 0) {
        std::thread([] { writeTo(0x20); }).join();
    } else if (std::strcmp(kind, "overflow") == 0) {
        announce(nullptr);
        std::printf("%d\n", recurse(0));
    } else if (std::strcmp(kind, "exit") == 0) {
        announce(nullptr);
        return 0;
    }
    return 4;
}
