/*
 * Launches and watches detached programs with plain system calls and /proc. A launch forks twice
 * and learns over a pipe the new PID and whether execve failed; the result also carries the start
 * time read from /proc. That start time later ties the PID to the process: terminate compares it
 * for equality before the kill and while waiting, whereas isAlive allows a tolerance. The launched
 * program is not a direct child of the client, so its end is found by polling instead of waitpid.
 */
#include "platform/process/posix/PosixProcessBackend.h"

#ifndef Q_OS_WIN

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

namespace {

constexpr int kStartTolerance = 5; // seconds

// True only when all `size` bytes arrived. End of file or an error before that gives false, which
// is how the launch tells a silent pipe from one that carries an errno.
bool readAll(int fd, void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Runs in forked children, so it uses nothing but write(2). A signal restarts the write, and a
// partial write continues from where it stopped.
void writeAll(int fd, const void* buffer, size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Fields after the parenthesised command name of /proc/<pid>/stat (the name itself may hold spaces).
std::optional<QList<QByteArray>> statFields(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = f.readAll();
    // Searching for the last parenthesis copes with names that contain one: "12 (a) b) S 1" yields
    // "S" and "1", so index 0 is the process state.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    return text.mid(close + 2).trimmed().split(' ');
}

// The btime line of /proc/stat gives the boot time in seconds since the Unix epoch, the base to
// which a process's start ticks are added.
std::optional<qint64> bootTimeSeconds() {
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    }
    return std::nullopt;
}

// A process that has exited but was not yet reaped still answers kill(pid, 0), so its state letter
// has to be checked as well.
bool isZombie(qint64 pid) {
    const auto fields = statFields(pid);
    return fields && !fields->isEmpty() && fields->first() == "Z";
}

// Zero and negative values are refused because kill would take them as process groups or as every
// process it may signal.
bool exists(qint64 pid) {
    if (pid <= 0)
        return false;
    // EPERM means the process is there but may not be signalled, so it still counts as existing.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    return !isZombie(pid);
}

} // namespace

Result<StartedProcess> PosixProcessBackend::launchDetached(const QString& program,
                                                           const QStringList& arguments,
                                                           const QProcessEnvironment& environment) {
    // Everything the children need is prepared before fork: after it only async-signal-safe calls run.
    const std::string path = QFile::encodeName(program).toStdString();
    // The first argument is the program path itself, as is customary for argv[0].
    std::vector<std::string> argStore{path};
    for (const QString& a : arguments)
        argStore.push_back(a.toStdString());
    std::vector<std::string> envStore;
    for (const QString& e : environment.toStringList())
        envStore.push_back(e.toStdString());
    // Pointers are collected only after argStore is complete, because growing the vector could
    // move its strings and leave them dangling. The same holds for envStore below.
    std::vector<char*> argv;
    for (auto& s : argStore)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return StartupFailure(QString::fromLocal8Bit(std::strerror(errno)));

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return StartupFailure(QString::fromLocal8Bit(std::strerror(err)));
    }
    // The middle process leaves the client's session, forks the real program and exits, which
    // orphans that program. Both children leave through _exit, so the client's exit handlers and
    // buffered output are not run a second time.
    if (middle == 0) {
        ::close(pipeFds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) {
            // Sends -1 where the PID would be, followed by the errno, so that the parent's two
            // reads both succeed and the cause is reported.
            const pid_t none = -1;
            const int err = errno;
            writeAll(pipeFds[1], &none, sizeof none);
            writeAll(pipeFds[1], &err, sizeof err);
            ::_exit(1);
        }
        if (child > 0) {
            writeAll(pipeFds[1], &child, sizeof child);
            ::_exit(0);
        }
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        // Closes descriptors 3 to 1023 inherited from the client. The pipe's write end is spared,
        // since a failing execve still has to report its errno through it.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != pipeFds[1])
                ::close(fd);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        const int err = errno;
        writeAll(pipeFds[1], &err, sizeof err);
        ::_exit(127);
    }

    ::close(pipeFds[1]);
    // The parent's own write end is closed by now; while it stayed open, the reads below would
    // never see end of file.
    int status = 0;
    // Reaps the middle process, which exits right after its fork, so no zombie is left behind; a
    // signal only restarts the wait.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t child = -1;
    int execError = 0;
    const bool gotPid = readAll(pipeFds[0], &child, sizeof child);
    // The pipe closes on a successful exec without data; an errno arrives when exec or fork failed.
    const bool failed = readAll(pipeFds[0], &execError, sizeof execError);
    ::close(pipeFds[0]);
    // When no errno came through the pipe, ECHILD supplies the error text.
    if (!gotPid || child <= 0 || failed)
        return StartupFailure(QString::fromLocal8Bit(std::strerror(failed ? execError : ECHILD)));
    // The handle is -1 because this backend holds no reference; the start time stays empty if
    // /proc could not be read.
    return StartedProcess{child, -1, processStartTime(child)};
}

std::optional<QDateTime> PosixProcessBackend::processStartTime(qint64 pid) {
    const auto fields = statFields(pid);
    const auto boot = bootTimeSeconds();
    // Field 22 of the whole line (starttime, clock ticks since boot) is index 19 after the name.
    if (!fields || fields->size() < 20 || !boot)
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields->at(19).toLongLong(&ok);
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return std::nullopt;
    // With boot at 1000 s, 250 ticks and 100 ticks per second, this is 1,000,000 + 2,500 =
    // 1,002,500 ms. Multiplying before dividing keeps the fraction of a second.
    return QDateTime::fromMSecsSinceEpoch(*boot * 1000 + ticks * 1000 / hz);
}

bool PosixProcessBackend::isAlive(qint64 pid, const std::optional<QDateTime>& expectedStart) {
    if (!exists(pid))
        return false;
    if (expectedStart) {
        const auto started = processStartTime(pid);
        // A start time that cannot be read does not count against the process. With 12:00:00
        // expected, a start at 12:00:05 is accepted and one at 12:00:06 is not.
        if (started && *started > expectedStart->addSecs(kStartTolerance))
            return false;
    }
    return true;
}

TerminateOutcome PosixProcessBackend::terminate(const StartedProcess& process, int waitMs) {
    // Without a handle the PID alone could name a later process; its start time tells them apart.
    const auto stillOurs = [this, &process] {
        // Without a recorded start time, existence alone decides. With one, a time that can no
        // longer be read compares unequal, so the process counts as gone.
        return exists(process.pid) &&
               (!process.startTime || processStartTime(process.pid) == process.startTime);
    };
    if (!stillOurs())
        return TerminateOutcome::Terminated;
    // ESRCH means the process ended between the check and the kill, which is the wanted result.
    if (::kill(static_cast<pid_t>(process.pid), SIGKILL) != 0)
        return errno == ESRCH ? TerminateOutcome::Terminated : TerminateOutcome::Failed;
    // SIGKILL cannot be caught; the wait only covers the kernel tearing the process down.
    const timespec step{0, 10'000'000};
    // A waitMs of 20 checks at 0, 10 and 20, sleeping 10 ms after each check; the return below
    // makes one last check after the final sleep.
    for (int waited = 0; waited <= waitMs; waited += 10) {
        if (!stillOurs())
            return TerminateOutcome::Terminated;
        ::nanosleep(&step, nullptr);
    }
    return stillOurs() ? TerminateOutcome::StillRunning : TerminateOutcome::Terminated;
}

// Nothing to give back, as launchDetached hands out no handle.
void PosixProcessBackend::release(const StartedProcess&) {}

Result<void> PosixProcessBackend::makeExecutable(const QString& path) {
    QFile file(path);
    // Adds to the present permissions, so the read and write bits are kept.
    const auto wanted = file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (!file.setPermissions(wanted))
        return StartupFailure(file.errorString());
    return {};
}

} // namespace tarnwick

#endif
