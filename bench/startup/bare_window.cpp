// The benchmarks' baseline: the least a Qt Widgets program does to show one Chinese line, in a window the
// size of the client's. Like the client under TARNWICK_QUIT_AT_FIRST_PAINT (and
// TARNWICK_WATCH_AFTER_FIRST_PAINT_MS), it prints the time and its resident memory when its window has
// painted for the first time, then the longest UI-thread gap over the watched time after it, and ends.
// With --stay it prints nothing and stays up, for the footprint benchmark to measure from outside.

#include "../common/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace tarnwick::bench;

namespace {
class FirstPaint : public QObject {
public:
    explicit FirstPaint(int watchMs)
        : m_watchMs(watchMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] { painted(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void painted() {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        m_paintedNs =
            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        m_residentKiB = residentKiB();
        if (m_watchMs == 0) {
            std::printf("first-paint-ns=%lld rss-kb=%lld\n", m_paintedNs, m_residentKiB);
            std::fflush(stdout);
            std::_Exit(0);
        }
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(1);
        QObject::connect(&m_ticks, &QTimer::timeout, this, [this] {
            m_longestGapNs = std::max(m_longestGapNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
            if (m_sincePaint.elapsed() < m_watchMs)
                return;
            std::printf("first-paint-ns=%lld rss-kb=%lld stall-ms=%.1f rss-after-kb=%lld\n", m_paintedNs,
                        m_residentKiB, double(m_longestGapNs) / 1e6, residentKiB());
            std::fflush(stdout);
            std::_Exit(0);
        });
        m_sincePaint.start();
        m_sinceTick.start();
        m_ticks.start();
    }

    int m_watchMs;
    bool m_painted = false;
    long long m_paintedNs = 0;
    long long m_residentKiB = 0;
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sincePaint;
    qint64 m_longestGapNs = 0;
};
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("星梭工坊"));
    label.resize(1000, 750);
    FirstPaint probe(std::max(0, qEnvironmentVariableIntValue("TARNWICK_WATCH_AFTER_FIRST_PAINT_MS")));
    if (!QApplication::arguments().contains(QStringLiteral("--stay")))
        label.installEventFilter(&probe);
    label.show();
    return app.exec();
}
