#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace tarnwick {

// Moves the window when a title strip is dragged. The system move starts only once the pointer has
// travelled the drag distance with the button held: started on the press, it would swallow the second
// click of a double-click.
class WindowMoveGesture {
public:
    void press(const QMouseEvent* event);
    // Starts the move when the drag is far enough; true when it did.
    bool move(QWidget* source, const QMouseEvent* event);
    void release() { m_armed = false; }

private:
    QPoint m_origin;
    bool m_armed = false;
};

} // namespace tarnwick
