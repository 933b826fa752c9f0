#pragma once

// What every benchmark shares: a process's resident memory, min/median/max over rounds, and integer
// options. Header-only with nothing but QtCore, so the bare baseline windows stay bare.

#include "core/ResidentMemory.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarnwick::bench {

using tarnwick::residentKiB;

struct Stats {
    double min = 0, median = 0, max = 0;
};

template <typename Values> Stats stats(Values values) {
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    if (n == 0)
        return {};
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    return {sorted.front(), median, sorted.back()};
}

// One row of a min / median / max table: the figure's name padded to `width`, then its goal.
inline void printStats(const char* name, const Stats& s, const char* goal, int width) {
    std::printf("  %-*s %8.2f %8.2f %8.2f   %s\n", width, name, s.min, s.median, s.max, goal);
}

// The machine's load average (1, 5 and 15 minutes) as /proc/loadavg gives it: figures from a shared
// machine are read against it.
inline QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? fields[0] + ' ' + fields[1] + ' ' + fields[2] : QByteArray("unknown");
}

inline void printLoad(const char* when = "at start") {
    std::printf("machine load average %s (1 / 5 / 15 min): %s\n", when, loadAverage().constData());
    std::fflush(stdout);
}

// Deletes a server living on `thread` from its own thread, then ends the thread.
inline void stopServerThread(QObject* server, QThread& thread) {
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

// The integer after `name` on the command line, or `fallback`.
inline long long option(const QStringList& args, const QString& name, long long fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toLongLong() : fallback;
}

} // namespace tarnwick::bench
