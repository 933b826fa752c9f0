/*
 * Gives a frameless window the resizing, moving and closing that a system frame would otherwise
 * supply. An application-wide event filter turns mouse positions into window edges through
 * edgesAt(), then either sets the cursor or hands the drag to the window system. Title strips
 * start a move through startMove(), and close requests go to a handler until closing has been
 * allowed.
 */
#include "ui/shell/MainWindow.h"

#include "ui/kit/FocusRing.h"
#include "ui/shell/WindowStateListener.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace tarnwick {

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint)
    , m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("星梭工坊"));
    setMinimumSize(WindowStateListener::kMinimumSize);
    setAccessibleName(QStringLiteral("星梭工坊"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // The filter sits on the application because the stack fills the window, so the window's own
    // mouse handlers would miss the events its children take.
    qApp->installEventFilter(this);
    FocusRing::install();
}

// With a width of 1000 and a margin of 6, x from 0 to 5 is the left edge and 994 to 999 the right.
// A point at x 2, y 3 yields left and top together, which makes a corner.
Qt::Edges MainWindow::edgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    if (isMaximized() || isFullScreen())
        return edges;
    if (pos.x() < kResizeMargin)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeMargin)
        edges |= Qt::RightEdge;
    if (pos.y() < kResizeMargin)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace {
std::function<void(QWidget*)>& moveStarter() {
    static std::function<void(QWidget*)> starter;
    return starter;
}
} // namespace

void MainWindow::setMoveStarter(std::function<void(QWidget*)> starter) {
    moveStarter() = std::move(starter);
}

void MainWindow::startMove(QWidget* anyChild) {
    QWidget* top = anyChild ? anyChild->window() : nullptr;
    if (!top)
        return;
    if (moveStarter())
        moveStarter()(top);
    else if (top->windowHandle())
        top->windowHandle()->startSystemMove();
}

void MainWindow::updateCursor(Qt::Edges edges) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    // Qt stacks override cursors, so at most one is pushed here: later shapes change it and the
    // arrow pops it. A second push would leave a resize cursor behind after the single restore.
    if (shape != Qt::ArrowCursor) {
        if (!m_cursorOverridden)
            QApplication::setOverrideCursor(shape);
        else
            QApplication::changeOverrideCursor(shape);
        m_cursorOverridden = true;
    } else if (m_cursorOverridden) {
        QApplication::restoreOverrideCursor();
        m_cursorOverridden = false;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::Leave)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::Leave) {
        if (widget == this)
            updateCursor({});
        return QWidget::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = edgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
    if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        updateCursor(edges);
    } else if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
        // The press is swallowed only if the system took over the resize; otherwise the child
        // under the pointer still gets it.
        if (windowHandle() && windowHandle()->startSystemResize(edges))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open for the handler to decide; without a handler it is
    // hidden and can be shown again.
    event->ignore();
    if (m_closeHandler)
        m_closeHandler();
    else
        hide();
}

} // namespace tarnwick
