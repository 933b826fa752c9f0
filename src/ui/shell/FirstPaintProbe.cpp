#include "ui/shell/FirstPaintProbe.h"

#include "core/ResidentMemory.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarnwick {

void FirstPaintProbe::installIfRequested(QWidget* window) {
    if (!window || !qEnvironmentVariableIsSet(kEnvironmentVariable))
        return;
    // On the application, installed last: it sees the window's first paint before the client's own
    // application-wide filter, so its report is queued ahead of the work that waits for the first frame
    // (tray, update check) and times the frame itself.
    auto* probe = new FirstPaintProbe(window);
    probe->m_window = window;
    probe->m_watchMs = std::max(0, qEnvironmentVariableIntValue(kWatchVariable));
    qApp->installEventFilter(probe);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // Stamped once the paint has been delivered.
        QTimer::singleShot(0, this, &FirstPaintProbe::painted);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintProbe::painted() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    m_paintedNs = static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    m_residentAtPaintKiB = static_cast<long long>(residentKiB());
    if (m_watchMs == 0) {
        report();
        return;
    }
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.setInterval(1);
    connect(&m_ticks, &QTimer::timeout, this, &FirstPaintProbe::tick);
    m_sincePaint.start();
    m_sinceTick.start();
    m_ticks.start();
}

void FirstPaintProbe::tick() {
    m_longestGapNs = std::max(m_longestGapNs, m_sinceTick.nsecsElapsed());
    m_sinceTick.restart();
    if (m_sincePaint.elapsed() >= m_watchMs)
        report();
}

void FirstPaintProbe::report() {
    if (m_watchMs == 0)
        std::printf("first-paint-ns=%lld rss-kb=%lld\n", m_paintedNs, m_residentAtPaintKiB);
    else
        std::printf("first-paint-ns=%lld rss-kb=%lld stall-ms=%.1f rss-after-kb=%lld\n", m_paintedNs,
                    m_residentAtPaintKiB, double(m_longestGapNs) / 1e6,
                    static_cast<long long>(residentKiB()));
    std::fflush(stdout);
    // Leaves without tearing anything down.
    std::_Exit(0);
}

} // namespace tarnwick
