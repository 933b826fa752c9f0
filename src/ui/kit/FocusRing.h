#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tarnwick {

// Draws a ring around the control that the keyboard moved the focus to (Tab, Shift+Tab, a shortcut), in
// every window of the application: the theme's style sheets hide the style's own focus rectangle. A
// click hides the ring again, as browsers do for :focus-visible.
class FocusRing : public QObject {
    Q_OBJECT

public:
    static FocusRing& install(); // once per application; later calls return the same ring
    QWidget* ring() const { return m_ring; }
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void follow(QWidget* target);
    void hide();
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring;
};

} // namespace tarnwick
