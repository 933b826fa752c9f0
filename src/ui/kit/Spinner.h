#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tarnwick {

// A small turning arc in the primary colour (or a given colour) for work in progress. It turns only while
// it is shown: the spinners that wait hidden in buttons and pages cost no CPU.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int size = 20, QColor color = QColor(0xFF, 0x8F, 0x00));

    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    int m_angle = 0;
    QVariantAnimation* m_animation;
};

} // namespace tarnwick
