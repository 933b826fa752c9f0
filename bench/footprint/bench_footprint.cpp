// What the client costs while it only sits there, against a bare Qt Widgets window with one Chinese label
// (the start-up benchmark's separate bare-window program) measured the same way in the same run:
//   - resident memory signed in, with the store showing a 1,000-item catalogue, as a ratio to the bare
//     window's resident memory                                                                (goal <= 1.6)
//   - idle CPU over a few seconds, on the sign-in page and signed in, once settled          (goal ~0)
// The client is the real tarnwick binary started as a user starts it: its keyring over D-Bus (this program
// runs itself inside a D-Bus session of its own with an unlocked gnome-keyring), its log file, its
// single-instance guard and its update check, each time with a fresh data folder. It signs in by itself
// with an account remembered for automatic sign-in, written beforehand into that keyring and data folder
// through the client's own credential store. The reference server, seeded with the 1,000 items, runs in
// this process on a thread of its own and tells when the catalogue has been fetched. Both programs run
// offscreen; rounds alternate which goes first; every figure is printed as min / median / max.
//
// Usage: bench_footprint [--rounds N (5)] [--seconds S (3)]

#include "../common/BenchSupport.h"

#include "catalogue/AssistantApiService.h"
#include "catalogue/CatalogueSession.h"
#include "devserver/DevServer.h"
#include "net/ApiConstants.h"
#include "net/CredentialManager.h"
#include "platform/AppPaths.h"
#include "platform/KeychainSecureDataService.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tarnwick;

using namespace tarnwick::bench;

namespace {

constexpr int kCatalogueSize = 1000;
constexpr const char* kInSession = "TARNWICK_FOOTPRINT_SESSION";

// Runs this program again inside a D-Bus session of its own with an unlocked gnome-keyring, as the test
// suite runs the client; returns only when that cannot be done.
void reenterInKeyringSession(int argc, char* argv[]) {
    char data[] = "/tmp/tarnwick-footprint-data-XXXXXX";
    char runtime[] = "/tmp/tarnwick-footprint-run-XXXXXX";
    if (!mkdtemp(data) || !mkdtemp(runtime))
        return;
    chmod(runtime, 0700);
    setenv("XDG_DATA_HOME", data, 1);
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    setenv(kInSession, "1", 1);
    std::vector<const char*> args{"dbus-run-session",
                                  "--",
                                  "bash",
                                  "-c",
                                  "eval \"$(printf %s bench | gnome-keyring-daemon --unlock "
                                  "--components=secrets)\"; export GNOME_KEYRING_CONTROL; exec \"$0\" \"$@\"",
                                  argv[0]};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", const_cast<char* const*>(args.data()));
    std::perror("dbus-run-session");
}

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        spin(50);
    }
    return true;
}

// CPU seconds (user + system) a process has used, from /proc/<pid>/stat.
double cpuSecondsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double residentMiBOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The share of one core the process used over `seconds`.
double idleCpuPercent(qint64 pid, int seconds) {
    const double before = cpuSecondsOf(pid);
    spin(seconds * 1000);
    return (cpuSecondsOf(pid) - before) * 100.0 / seconds;
}

// Waits until the resident size stops growing (two readings 500 ms apart within 1 %).
void settle(qint64 pid) {
    double last = residentMiBOf(pid);
    for (int i = 0; i < 20; ++i) {
        spin(500);
        const double now = residentMiBOf(pid);
        if (std::abs(now - last) <= last * 0.01)
            return;
        last = now;
    }
}

struct Child {
    QProcess process;

    bool start(const QString& program, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        return process.waitForStarted(30000);
    }
    ~Child() {
        process.kill();
        process.waitForFinished();
    }
};

struct Sample {
    double residentMiB = -1;
    double idleCpu = -1;
};

class Bench {
public:
    Bench(devserver::DevServer& server, int seconds)
        : m_server(server)
        , m_seconds(seconds) {}

    Sample bare() {
        Child child;
        if (!child.start(QStringLiteral(TARNWICK_BARE_PATH), {QStringLiteral("--stay")}))
            return {};
        spin(1000);
        settle(child.process.processId());
        const qint64 pid = child.process.processId();
        const double cpu = idleCpuPercent(pid, m_seconds);
        return {residentMiBOf(pid), cpu};
    }

    // The client on its sign-in page, nobody signed in: idle CPU only.
    Sample signedOut() {
        QTemporaryDir data;
        Child child;
        if (!child.start(QStringLiteral(TARNWICK_APP_PATH), clientArguments(data.path())))
            return {};
        spin(1500);
        settle(child.process.processId());
        return {residentMiBOf(child.process.processId()),
                idleCpuPercent(child.process.processId(), m_seconds)};
    }

    // The client signed in by itself, its store showing the catalogue.
    Sample signedIn() {
        QTemporaryDir data;
        if (!rememberAccount(data.path()))
            return {};
        m_server.resetRequestCounts();
        Child child;
        if (!child.start(QStringLiteral(TARNWICK_APP_PATH), clientArguments(data.path())))
            return {};
        const int pages =
            (kCatalogueSize + AssistantApiService::kMaxPageSize - 1) / AssistantApiService::kMaxPageSize;
        if (!spinUntil(
                [&] {
                    return m_server.requestCount(QStringLiteral("GET"), ApiConstants::kAssistants) >= pages;
                },
                60000)) {
            std::fprintf(stderr, "the client did not fetch the catalogue:\n%s\n",
                         child.process.readAll().constData());
            return {};
        }
        spin(1500);
        settle(child.process.processId());
        const qint64 pid = child.process.processId();
        const double cpu = idleCpuPercent(pid, m_seconds);
        return {residentMiBOf(pid), cpu};
    }

private:
    QStringList clientArguments(const QString& dataDir) const {
        return {QStringLiteral("--data-dir"),     dataDir,
                QStringLiteral("--api-base-url"), m_server.baseUrl().toString(),
                QStringLiteral("--ca-file"),      m_server.caFilePath()};
    }

    // The demo account, remembered for automatic sign-in where the client started with `dataDir` looks.
    static bool rememberAccount(const QString& dataDir) {
        const AppPaths paths =
            AppPaths::resolve({QStringLiteral("tarnwick"), AppPaths::kDataDirOption, dataDir});
        Preferences preferences(paths.preferencesFile());
        KeychainSecureDataService storage(paths.secureStorageService());
        CredentialManager credentials(storage, preferences);
        const auto saved = QCoro::waitFor(
            credentials.saveCredentials(QString::fromLatin1(devserver::DevServer::demoUsername),
                                        QString::fromLatin1(devserver::DevServer::demoPassword), true, true));
        if (saved.isFailure()) {
            std::fprintf(stderr, "could not remember the account: %s\n",
                         qPrintable(saved.failure()->message()));
            return false;
        }
        return true;
    }

    devserver::DevServer& m_server;
    int m_seconds;
};

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet(kInSession)) {
        reenterInKeyringSession(argc, argv);
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = int(std::max(1LL, option(args, QStringLiteral("--rounds"), 5)));
    const int seconds = int(std::max(1LL, option(args, QStringLiteral("--seconds"), 3)));
    printLoad();

    QTemporaryDir dir;
    devserver::DevServerOptions options;
    options.seedFile = test::CatalogueSession::writeSeed(dir.path(), kCatalogueSize);
    QThread serverThread;
    serverThread.start();
    auto* server = new devserver::DevServer(options);
    server->moveToThread(&serverThread);
    bool started = false;
    QString error;
    QMetaObject::invokeMethod(
        server, [&] { started = server->start(&error); }, Qt::BlockingQueuedConnection);
    if (options.seedFile.isEmpty() || !started) {
        std::fprintf(stderr, "server failed: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("%d alternating rounds, offscreen, idle over %d s, catalogue of %d, real client with its "
                "keyring\n",
                rounds, seconds, kCatalogueSize);
    Bench bench(*server, seconds);
    std::vector<double> inMemory, bareMemory, ratios, inCpu, outCpu, bareCpu;
    bool failed = false;
    for (int round = 1; round <= rounds && !failed; ++round) {
        Sample in, out, bare;
        if (round % 2) {
            in = bench.signedIn();
            bare = bench.bare();
            out = bench.signedOut();
        } else {
            bare = bench.bare();
            out = bench.signedOut();
            in = bench.signedIn();
        }
        if (in.residentMiB < 0 || bare.residentMiB < 0 || out.idleCpu < 0) {
            std::fprintf(stderr, "round %d: a child failed\n", round);
            failed = true;
            break;
        }
        inMemory.push_back(in.residentMiB);
        bareMemory.push_back(bare.residentMiB);
        ratios.push_back(in.residentMiB / bare.residentMiB);
        inCpu.push_back(in.idleCpu);
        outCpu.push_back(out.idleCpu);
        bareCpu.push_back(bare.idleCpu);
        std::printf(
            "round %d: resident signed in %.1f MiB, bare %.1f MiB, ratio %.2f; idle CPU signed in %.2f %%, "
            "signed out %.2f %%, bare %.2f %%\n",
            round, in.residentMiB, bare.residentMiB, ratios.back(), in.idleCpu, out.idleCpu, bare.idleCpu);
        std::fflush(stdout);
    }

    stopServerThread(server, serverThread);
    if (failed)
        return 1;

    auto line = [](const char* name, const Stats& s, const char* goal) { printStats(name, s, goal, 56); };
    std::printf("\nmin / median / max over %d rounds:\n", rounds);
    line("resident memory ratio, signed in with 1,000 items / bare", stats(ratios), "goal <= 1.6");
    line("  signed in with 1,000 items, MiB", stats(inMemory), "");
    line("  bare window, MiB", stats(bareMemory), "");
    line("idle CPU signed in, % of a core", stats(inCpu), "goal ~0 (< 0.5)");
    line("idle CPU on the sign-in page, % of a core", stats(outCpu), "goal ~0 (< 0.5)");
    line("  bare window, % of a core", stats(bareCpu), "the floor");
    std::printf("ratio resident memory (median of rounds) = %.2f   goal <= 1.6 -> %s\n", stats(ratios).median,
                stats(ratios).median <= 1.6 ? "met" : "NOT met");
    printLoad("at the end");
    return 0;
}
