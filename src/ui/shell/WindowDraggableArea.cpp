/*
 * Feeds press, move and release into a WindowMoveGesture, which decides when a drag starts moving
 * the window.
 */
#include "ui/shell/WindowDraggableArea.h"

#include <QMouseEvent>

namespace tarnwick {

WindowDraggableArea::WindowDraggableArea(QWidget* parent, int height)
    : QWidget(parent) {
    setFixedHeight(height);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowDraggableArea::mousePressEvent(QMouseEvent* event) {
    m_gesture.press(event);
    QWidget::mousePressEvent(event);
}

void WindowDraggableArea::mouseMoveEvent(QMouseEvent* event) {
    m_gesture.move(this, event);
    QWidget::mouseMoveEvent(event);
}

void WindowDraggableArea::mouseReleaseEvent(QMouseEvent* event) {
    m_gesture.release();
    QWidget::mouseReleaseEvent(event);
}

void WindowDraggableArea::mouseDoubleClickEvent(QMouseEvent* event) {
    // Ignored so that it can reach the parent; the base handler would call mousePressEvent() and
    // arm the gesture again.
    event->ignore();
}

} // namespace tarnwick
