#pragma once

#include "ui/shell/WindowMoveGesture.h"

#include <QWidget>

namespace tarnwick {

// An empty strip (40 pixels high by default) that moves the window when dragged; used by screens that
// have no top bar.
class WindowDraggableArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDraggableArea(QWidget* parent = nullptr, int height = 40);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    WindowMoveGesture m_gesture;
};

} // namespace tarnwick
