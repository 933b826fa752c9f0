#pragma once

#include <QPixmap>
#include <QWidget>

class QSequentialAnimationGroup;

namespace tarnwick {

// Draws a picture that grows from 1.0 to 1.1 times its size and back, easing in and out, 1.5 s each way,
// for as long as the widget exists. The animation runs only while the widget is shown: a hidden window
// or page costs no CPU.
class PulsingIcon : public QWidget {
    Q_OBJECT
public:
    explicit PulsingIcon(QPixmap pixmap, QWidget* parent = nullptr);

    qreal scale() const { return m_scale; }
    bool isAnimating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPixmap m_pixmap;
    qreal m_scale = 1.0;
    QSequentialAnimationGroup* m_group;
};

} // namespace tarnwick
