#include "ui/shell/WindowDraggableArea.h"

#include "ui/shell/MainWindow.h"

#include <QMouseEvent>

namespace tarnwick {

WindowDraggableArea::WindowDraggableArea(QWidget* parent, int height)
    : QWidget(parent) {
    setFixedHeight(height);
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowDraggableArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        MainWindow::startMove(this);
    QWidget::mousePressEvent(event);
}

void WindowDraggableArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->ignore();
}

} // namespace tarnwick
