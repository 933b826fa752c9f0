// Start-up cost of the client against a bare Qt Widgets window with one Chinese label, in the same run.
// Both are started offscreen the same way and end at their first paint (the client through
// TARNWICK_QUIT_AT_FIRST_PAINT, with a fresh data folder each time); rounds alternate between them.
// Prints min/median/max of exec → first paint for each, the ratio of the medians (goal ≤ 1.5) and the
// ratio of the median resident memory at first paint.
//
// Usage: bench_startup [rounds, default 9]

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

struct Sample {
    double milliseconds = -1;
    double residentMiB = -1;
};

Sample runOnce(const QString& program, const QStringList& arguments, bool client) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (client)
        env.insert(QStringLiteral("TARNWICK_QUIT_AT_FIRST_PAINT"), QStringLiteral("1"));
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
    const QList<QByteArray> fields = out.mid(at).split('\n').value(0).split(' ');
    const long long paintedNs = fields.value(0).mid(15).toLongLong();
    const long long rssKb = fields.value(1).mid(7).toLongLong();
    const long long startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(started).count();
    return {static_cast<double>(paintedNs - startedNs) / 1e6, static_cast<double>(rssKb) / 1024.0};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const char* name, const std::vector<double>& times, const std::vector<double>& memory) {
    std::printf("%-8s exec→first paint ms  min %7.1f  median %7.1f  max %7.1f   RSS MiB median %6.1f\n", name,
                *std::min_element(times.begin(), times.end()), median(times),
                *std::max_element(times.begin(), times.end()), median(memory));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    std::vector<double> clientTimes, bareTimes, clientMemory, bareMemory;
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
                                 true);
            } else {
                sample = runOnce(QStringLiteral(TARNWICK_BARE_PATH), {}, false);
            }
            if (sample.milliseconds < 0) {
                std::fprintf(stderr, "%s did not report its first paint\n", client ? "client" : "bare");
                return 1;
            }
            (client ? clientTimes : bareTimes).push_back(sample.milliseconds);
            (client ? clientMemory : bareMemory).push_back(sample.residentMiB);
        }
    }
    std::printf("%d alternating rounds, offscreen\n", rounds);
    report("client", clientTimes, clientMemory);
    report("bare", bareTimes, bareMemory);
    std::printf("ratio exec→first paint (median client / median bare) = %.2f   (goal <= 1.5)\n",
                median(clientTimes) / median(bareTimes));
    std::printf("ratio resident memory at first paint (median client / median bare) = %.2f\n",
                median(clientMemory) / median(bareMemory));
    return 0;
}
