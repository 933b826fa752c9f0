#pragma once

#include <QObject>

class QWidget;

namespace tarnwick {

// For the start-up benchmark: when the window has painted for the first time, prints
// "first-paint-ns=<epoch nanoseconds> rss-kb=<resident memory>" on standard output and ends the process
// at once. Enabled by the environment variable TARNWICK_QUIT_AT_FIRST_PAINT.
class FirstPaintProbe : public QObject {
    Q_OBJECT
public:
    static inline const char* const kEnvironmentVariable = "TARNWICK_QUIT_AT_FIRST_PAINT";

    // Watches `window` when the environment asks for it; does nothing otherwise.
    static void installIfRequested(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    QWidget* m_window = nullptr;
    bool m_painted = false;
};

} // namespace tarnwick
