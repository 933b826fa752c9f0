#pragma once

// The crash handler: a fault that ends the client leaves a plain-text report in the data folder's
// "crashes/" for the next start to offer. Everything a report needs that could fail or allocate (the
// report file, the version, the build id, the loaded modules) is prepared at install time, so the
// handler itself only writes what it was given and what the fault tells it. A report holds no memory
// contents, environment or command line. One backend per platform: posix/ (signals, runs here) and
// windows/ (an unhandled-exception filter that also writes a minidump beside the report).
//
// Report layout, one "key: value" line each, then two sections:
//   星梭工坊崩溃报告
//   format: 1
//   version: 1.0.0 (1)
//   build-id: <hex of the executable's GNU build id, or "-">
//   time: <seconds since the epoch at the crash>
//   signal: 11 SIGSEGV            (Windows: exception: 0xC0000005 EXCEPTION_ACCESS_VIOLATION)
//   code: 1
//   address: 0x0000000000000010   (the faulting address)
//   pc: 0x000055d0c0a0b1c2        (where it happened, when the platform tells)
//   thread: 12345
//   backtrace:
//   <one line per frame, each with its return address in brackets: "[0x…]">
//   modules:
//   <start> <end> <bias> <build id or -> <path>     (addresses in hexadecimal with 0x)
//
// Qt-free on purpose: it is installed before anything else and the Windows backend is built alone.
namespace tarnwick::CrashHandler {

inline constexpr char kReportPrefix[] = "crash-";
inline constexpr char kReportSuffix[] = ".txt";
inline constexpr char kDumpSuffix[] = ".dmp";
inline constexpr char kPendingPrefix[] = ".pending-";

// Prepares `crashesDir` (created when missing) and installs the handler for this process. `version`
// is the text of the report's "version" line. False, and nothing installed, when the folder or the
// report file cannot be prepared: the client then runs without crash reports. Installing twice does
// nothing more.
bool install(const char* crashesDir, const char* version);

// Collects the loaded modules again, so that libraries loaded since install (plugins) are named too.
void refreshModules();

// Closes and removes this run's prepared report file: the process is ending normally. Also runs on its
// own at a normal exit.
void disarm();

// Ends the process with the kind of fault the handler catches (an invalid write), for developers and
// the tests of the whole path.
[[noreturn]] void crashNow();

} // namespace tarnwick::CrashHandler
