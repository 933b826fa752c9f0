/*
 * Arms on a left press and starts the system move at most once per press, after the pointer has
 * gone far enough.
 */
#include "ui/shell/WindowMoveGesture.h"

#include "ui/shell/MainWindow.h"

#include <QApplication>
#include <QMouseEvent>

namespace tarnwick {

void WindowMoveGesture::press(const QMouseEvent* event) {
    m_armed = event->button() == Qt::LeftButton;
    m_origin = event->globalPosition().toPoint();
}

bool WindowMoveGesture::move(QWidget* source, const QMouseEvent* event) {
    if (!m_armed || !(event->buttons() & Qt::LeftButton))
        return false;
    // With a drag distance of 10, moving 6 across and 3 down gives 9 and waits; 6 and 4 give 10
    // and pass.
    if ((event->globalPosition().toPoint() - m_origin).manhattanLength() < QApplication::startDragDistance())
        return false;
    m_armed = false;
    QWidget* top = source->window();
    if (top->isMaximized() || top->isFullScreen())
        return false;
    MainWindow::startMove(source);
    return true;
}

} // namespace tarnwick
