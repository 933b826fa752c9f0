// The start-up benchmark's baseline: the least a Qt Widgets program does to show one Chinese line.
// Like the client under TARNWICK_QUIT_AT_FIRST_PAINT, it prints the time and its resident memory when
// its window has painted for the first time, and ends at once.

#include "../common/BenchSupport.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace tarnwick::bench;

namespace {
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf(
                    "first-paint-ns=%lld rss-kb=%lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                    residentKiB());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("星梭工坊"));
    label.resize(1000, 750);
    FirstPaint probe;
    label.installEventFilter(&probe);
    label.show();
    return app.exec();
}
