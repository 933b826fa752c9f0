#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace tarnwick::test {

// Counts the paint events that reach `root` or any widget inside it, for as long as it exists.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root)
        : m_root(root) {
        qApp->installEventFilter(this);
    }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int count() const { return m_count; }
    void reset() { m_count = 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_root && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == m_root || m_root->isAncestorOf(widget))
                ++m_count;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_root;
    int m_count = 0;
};

} // namespace tarnwick::test
