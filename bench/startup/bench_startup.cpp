// Start-up cost of the client against a bare Qt Widgets window with one Chinese label, in the same run.
// Both are started offscreen the same way (the client with a fresh data folder each time); rounds alternate
// between them. Each reports the moment its window has painted for the first time, then goes on for
// 500 ms while a 1 ms timer on its UI thread records the longest gap between ticks: the client's tray,
// update check and whatever else waits for the first frame run in that time.
// Prints min/median/max of exec → first paint, the ratio of the medians (goal ≤ 1.5), the longest UI-thread
// stall in the 500 ms after the first frame, and resident memory at first paint and 500 ms later.
//
// Usage: bench_startup [rounds, default 9] [watched ms after the first frame, default 500]

#include "../common/BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tarnwick::bench;

namespace {

struct Sample {
    double milliseconds = -1;
    double residentMiB = -1;
    double stallMs = -1;
    double residentAfterMiB = -1;
};

// The number after "name=" in a line of "name=value" fields.
double field(const QByteArray& line, const QByteArray& name) {
    for (const QByteArray& part : line.split(' ')) {
        if (part.startsWith(name + '='))
            return part.mid(name.size() + 1).toDouble();
    }
    return -1;
}

Sample runOnce(const QString& program, const QStringList& arguments, bool client, int watchMs) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (client)
        env.insert(QStringLiteral("TARNWICK_QUIT_AT_FIRST_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("TARNWICK_WATCH_AFTER_FIRST_PAINT_MS"), QString::number(watchMs));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto started = std::chrono::system_clock::now().time_since_epoch();
    process.start(program, arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    const QByteArray out = process.readAllStandardOutput();
    const int at = out.indexOf("first-paint-ns=");
    if (at < 0)
        return {};
    const QByteArray line = out.mid(at).split('\n').value(0);
    const long long paintedNs = line.mid(15).split(' ').value(0).toLongLong();
    const long long startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(started).count();
    return {static_cast<double>(paintedNs - startedNs) / 1e6, field(line, "rss-kb") / 1024.0,
            field(line, "stall-ms"), field(line, "rss-after-kb") / 1024.0};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int watchMs = argc > 2 ? std::max(1, atoi(argv[2])) : 500;
    printLoad();
    std::vector<double> times[2], memory[2], stalls[2], memoryAfter[2];
    for (int round = 0; round < rounds; ++round) {
        // Alternate which one goes first so that neither profits from the other's warm caches.
        for (int turn = 0; turn < 2; ++turn) {
            const bool client = (round + turn) % 2 == 0;
            Sample sample;
            if (client) {
                QTemporaryDir data;
                sample = runOnce(QStringLiteral(TARNWICK_APP_PATH),
                                 {QStringLiteral("--data-dir"), data.path(), QStringLiteral("--api-base-url"),
                                  QStringLiteral("https://127.0.0.1:9")},
                                 true, watchMs);
            } else {
                sample = runOnce(QStringLiteral(TARNWICK_BARE_PATH), {}, false, watchMs);
            }
            if (sample.milliseconds < 0 || sample.stallMs < 0) {
                std::fprintf(stderr, "%s did not report its first paint\n", client ? "client" : "bare");
                return 1;
            }
            const int side = client ? 0 : 1;
            times[side].push_back(sample.milliseconds);
            memory[side].push_back(sample.residentMiB);
            stalls[side].push_back(sample.stallMs);
            memoryAfter[side].push_back(sample.residentAfterMiB);
        }
    }
    std::printf("%d alternating rounds, offscreen; min / median / max\n", rounds);
    const auto line = [](const char* name, const std::vector<double>& values, const char* goal) {
        printStats(name, stats(values), goal, 52);
    };
    line("client exec -> first paint, ms", times[0], "");
    line("bare window exec -> first paint, ms", times[1], "");
    const double ratio = stats(times[0]).median / stats(times[1]).median;
    std::printf("  ratio exec -> first paint (median client / median bare) = %.2f   goal <= 1.5 -> %s\n",
                ratio, ratio <= 1.5 ? "met" : "NOT met");
    std::printf("longest UI-thread stall in the %d ms after the first frame:\n", watchMs);
    line("client, ms", stalls[0], "goal < 50 (a frame or two)");
    line("bare window, ms", stalls[1], "the machine's floor");
    line("client resident memory at first paint, MiB", memory[0], "");
    line("bare window resident memory at first paint, MiB", memory[1], "");
    line("client resident memory after the watch, MiB", memoryAfter[0], "");
    std::printf("  ratio resident memory at first paint (median client / median bare) = %.2f\n",
                stats(memory[0]).median / stats(memory[1]).median);
    printLoad("at the end");
    return 0;
}
