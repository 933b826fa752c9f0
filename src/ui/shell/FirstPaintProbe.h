#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace tarnwick {

// For the start-up benchmark: when the window has painted for the first time, prints
// "first-paint-ns=<epoch nanoseconds> rss-kb=<resident memory>" on standard output and ends the process
// at once. Enabled by the environment variable TARNWICK_QUIT_AT_FIRST_PAINT. With
// TARNWICK_WATCH_AFTER_FIRST_PAINT_MS=<n> as well, the client first goes on for n milliseconds (the tray,
// the update check and whatever else waited for the first frame run then) while a 1 ms timer on the UI
// thread records the longest gap between its ticks, and adds "stall-ms=<longest gap>
// rss-after-kb=<resident memory at the end>" to the line.
class FirstPaintProbe : public QObject {
    Q_OBJECT
public:
    static inline const char* const kEnvironmentVariable = "TARNWICK_QUIT_AT_FIRST_PAINT";
    static inline const char* const kWatchVariable = "TARNWICK_WATCH_AFTER_FIRST_PAINT_MS";

    // Watches `window` when the environment asks for it; does nothing otherwise.
    static void installIfRequested(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    void painted();
    void tick();
    void report();

    QWidget* m_window = nullptr;
    bool m_painted = false;
    int m_watchMs = 0;
    long long m_paintedNs = 0;
    long long m_residentAtPaintKiB = 0;
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sincePaint;
    qint64 m_longestGapNs = 0;
};

} // namespace tarnwick
