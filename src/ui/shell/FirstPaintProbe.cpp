#include "ui/shell/FirstPaintProbe.h"

#include "core/ResidentMemory.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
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
    qApp->installEventFilter(probe);
}

bool FirstPaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // Report once the paint has been delivered, then leave without tearing anything down.
        QTimer::singleShot(0, [] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf(
                "first-paint-ns=%lld rss-kb=%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                static_cast<long long>(residentKiB()));
            std::fflush(stdout);
            std::_Exit(0);
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick
