#pragma once

#include <QWidget>
#include <functional>

class QStackedWidget;

namespace tarnwick {

// The client's one borderless window. The screens draw their own title strip; this window adds
// resizing from its edges and routes the system's close request to the client's close behaviour.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResizeMargin = 6;

    explicit MainWindow(QWidget* parent = nullptr);

    QStackedWidget* stack() const { return m_stack; }
    // What a close request from the system (Alt+F4, the task bar) does; hides the window by default.
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Lets the next close event through (used when the client really ends).
    void allowClose() { m_closeAllowed = true; }

    // The window edges under a point in window coordinates; none inside the resize margin.
    Qt::Edges edgesAt(const QPoint& pos) const;
    // Starts a system move of the window (dragging by a title strip).
    static void startMove(QWidget* anyChild);
    // Replaces the system move (tests observe when a drag starts one); an empty function restores it.
    static void setMoveStarter(std::function<void(QWidget* window)> starter);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCursor(Qt::Edges edges);

    QStackedWidget* m_stack;
    std::function<void()> m_closeHandler;
    bool m_closeAllowed = false;
    bool m_cursorOverridden = false;
};

} // namespace tarnwick
